// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/WorkGate.h"

void TWorkGate::Enter() {
    std::unique_lock<std::mutex> lock(mutex_);
    const std::uint64_t ticket = nextTicket_++;
    changed_.wait(lock, [&] { return ticket == nextIn_ && inside_ < slots_; });
    ++nextIn_;
    ++inside_;
    // The next in the queue may fit too.
    changed_.notify_all();
}

void TWorkGate::Leave() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        --inside_;
    }
    // All waiters are woken because just the holder of ticket nextIn_ may go in; waking one thread
    // could pick another, which would sleep again and leave the slot empty.
    changed_.notify_all();
}

int TWorkGate::Inside() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return inside_;
}
