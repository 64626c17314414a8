/*
 * Turns a relative timeout into a fixed point in time once, so that repeated waits share one limit
 * instead of each starting afresh.
 */
#include "platform/Deadline.h"

#include <chrono>
#include <thread>

namespace platform {

std::int64_t SteadyNowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t DeadlineFor(int timeoutMs) {
    return timeoutMs < 0 ? -1 : SteadyNowMs() + timeoutMs;
}

int RemainingMs(std::int64_t deadlineMs) {
    if (deadlineMs < 0) return -1;
    std::int64_t left = deadlineMs - SteadyNowMs();
    if (left <= 0) return 0;
    // Capped because a 64-bit difference may not fit an int.
    return left > 0x7fffffff ? 0x7fffffff : static_cast<int>(left);
}

void SleepUntil(std::int64_t deadlineMs) {
    if (deadlineMs < 0) return;
    // Reads the clock again after each sleep, since one sleep covers at most the capped time.
    for (int left = RemainingMs(deadlineMs); left > 0; left = RemainingMs(deadlineMs))
        std::this_thread::sleep_for(std::chrono::milliseconds(left));
}

}  // namespace platform
