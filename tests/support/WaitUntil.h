#pragma once
// Test support: waiting for a condition that another thread or process makes
// true, checked every 10 ms up to a limit.

#include <chrono>
#include <thread>

namespace testsupport {

// True as soon as `condition()` holds; false when it still does not after
// `limit`.
template <class Condition>
bool WaitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        if (condition()) return true;
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

}  // namespace testsupport
