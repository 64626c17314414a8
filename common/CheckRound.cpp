// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/CheckRound.h"

#include <atomic>

#include "common/ChangeWatch.h"
#include "platform/Deadline.h"

namespace {

// The constructor takes the old value plus one, so the first round is 1 and 0 stays free to mean
// none.
std::atomic<std::uint64_t> lastRound{0};
thread_local std::uint64_t openRound = 0;

}  // namespace

TCheckRound::TCheckRound() {
    openRound = lastRound.fetch_add(1, std::memory_order_relaxed) + 1;
}

TCheckRound::~TCheckRound() {
    openRound = 0;
}

std::uint64_t TCheckRound::Current() {
    return openRound;
}

TCheckStamp TCheckRound::Stamp(const std::string& root, const std::string& path) {
    if (openRound == 0) return {};
    TChangeWatch& watch = TChangeWatch::Instance();
    // The condition runs first: the folders are watched before the count is read, so a change
    // counted after that read makes the stamp stale.
    return {openRound, watch.WatchTo(root, path) ? watch.Changes() : 0, platform::SteadyNowMs()};
}

bool TCheckRound::StillTrue(const TCheckStamp& stamp) {
    if (openRound == 0 || stamp.Round == 0) return false;
    if (stamp.Round == openRound) return true;
    // Strictly less: a stamp exactly 1000 ms old is no longer taken.
    return stamp.Changes != 0 && stamp.Changes == TChangeWatch::Instance().Changes() &&
           platform::SteadyNowMs() - stamp.AtMs < StillTrueMs;
}
