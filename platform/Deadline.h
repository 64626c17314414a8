#pragma once
// Time limits as deadlines on the steady clock, in milliseconds; -1 stands for
// "no limit".

#include <cstdint>

namespace platform {

// Milliseconds of the steady clock since an arbitrary start.
std::int64_t SteadyNowMs();

// The deadline `timeoutMs` from now; -1 for a negative time (no limit).
std::int64_t DeadlineFor(int timeoutMs);

// Milliseconds left until the deadline, for a system wait: -1 without a limit,
// never negative otherwise, and at most the largest int.
int RemainingMs(std::int64_t deadlineMs);

// Sleeps until the deadline; for where nothing can be waited on, so that a
// caller's loop takes the time it asked for instead of spinning. Without a
// limit there is nothing to wait for, and the call returns at once rather than
// never.
void SleepUntil(std::int64_t deadlineMs);

}  // namespace platform
