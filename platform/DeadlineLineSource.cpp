/*
 * Recomputes the time left before each read and passes the call on to the wrapped source with the
 * tighter limit.
 */
#include "platform/DeadlineLineSource.h"

#include <algorithm>

#include "platform/Deadline.h"

namespace platform {

int DeadlineLineSource::Limit(int timeoutMs) const {
    const int left = RemainingMs(deadlineMs_);
    if (left < 0) return timeoutMs;
    // With 300 ms left, a timeout of 1000 or -1 becomes 300.
    return timeoutMs < 0 ? left : std::min(timeoutMs, left);
}

std::string DeadlineLineSource::RecvLine(int timeoutMs, std::size_t maxLength) {
    return source_.RecvLine(Limit(timeoutMs), maxLength);
}

std::string DeadlineLineSource::RecvExact(std::size_t n, int timeoutMs) {
    return source_.RecvExact(n, Limit(timeoutMs));
}

}  // namespace platform
