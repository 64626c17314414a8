// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCrcWorker: the CRC-32 of runs of a file's bytes, taken on a thread of its
// own while the host sends the same bytes from the page cache, so that the
// event loop's core only sends. Runs are counted in the order they are
// added, by positional reads that leave the file's position to its owner.
// Without a thread to run on, a run is counted in Add.
//
// The file of a run must stay open until the run is counted: its owner
// takes the count (Take, or Idle first) before closing it. The destructor
// waits for the run being counted and drops the rest.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Thread.h"

class TCrcWorker {
public:
    TCrcWorker() = default;
    ~TCrcWorker();
    TCrcWorker(const TCrcWorker&) = delete;
    TCrcWorker& operator=(const TCrcWorker&) = delete;

    // Starts a count at `crc`; only when every run added before is taken.
    void Begin(std::uint32_t crc);
    // Counts `count` bytes of `file` from `offset` after the runs added before.
    void Add(const platform::FileStream& file, std::int64_t offset, std::int64_t count);
    // Whether every run added is counted. If not, `wake` is called once,
    // from the worker's thread, when they are.
    bool Idle(std::function<void()> wake);
    // Waits until every run added is counted: the CRC-32, or nullopt when a
    // run could not be read whole (the file shrank or failed meanwhile).
    std::optional<std::uint32_t> Take();

private:
    struct Run {
        const platform::FileStream* File;
        std::int64_t Offset, Count;
    };
    bool StartThread();
    void Work();
    // Counts one run into `crc`; false when it could not be read whole.
    bool Count(const Run& run, std::uint32_t& crc);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Run> runs_;  // the front one is being counted
    std::uint32_t crc_ = 0;
    bool failed_ = false;
    bool stopping_ = false;
    std::function<void()> wake_;
    std::vector<char> buffer_;  // the worker's (or Add's, without a thread)
    bool threadTried_ = false;
    platform::Thread thread_;
};
