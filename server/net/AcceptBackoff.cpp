/*
 * Steps the wait through 10, 20, 40 and so on to 640, then stays at 1000 ms.
 */
#include "server/net/AcceptBackoff.h"

#include <algorithm>

int TAcceptBackoff::NextDelayMs() {
    delayMs_ = delayMs_ == 0 ? FirstDelayMs : std::min(delayMs_ * 2, LongestDelayMs);
    return delayMs_;
}
