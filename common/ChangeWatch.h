// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TChangeWatch: one change notice for the process, over the folders that
// facts kept about files depend on. Every event loop waits on its handle
// beside its sockets: a change made before a request was sent is told by
// the same wait that tells the request (or by an earlier one), and the loop
// counts it before it reads the request. So facts looked up while their
// folders were watched stay true until the count moves (TCheckRound).

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/ChangeNotice.h"

class TChangeWatch {
public:
    static TChangeWatch& Instance();

    // What the loops wait on for reading; InvalidSocket where the host
    // cannot tell changes this way.
    platform::SocketHandle Handle() const { return notice_.Handle(); }
    // A loop's wait told the handle ready: counts a change, then reads what
    // is pending (in that order, so that a loop that finds nothing pending
    // finds the count moved).
    void Changed();
    // Changes counted so far, from 1.
    std::uint64_t Changes() const;
    // Watches `root` and every folder below it on the way to `path` (each
    // once); true when all of them are watched. What a path leads to can
    // change in any of them.
    bool WatchTo(const std::string& root, const std::string& path);

private:
    TChangeWatch() = default;

    platform::ChangeNotice notice_;
    std::atomic<std::uint64_t> changes_{1};
    std::mutex lock_;
    std::unordered_set<std::string> watched_;
    std::unordered_set<std::string> refused_;
};
