#include "common/CheckRound.h"

#include <atomic>

namespace {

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
