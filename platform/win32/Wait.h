#pragma once
// Waits on kernel objects of the win32 backend with the platform's time
// limits, where a negative time means no limit.

#include <initializer_list>
#include <vector>

#include <windows.h>

namespace platform {

// A time limit as a system wait takes it.
inline DWORD WaitTime(int timeoutMs) {
    return timeoutMs < 0 ? INFINITE : static_cast<DWORD>(timeoutMs);
}

// Waits until the first of `handles` is set or the time is over; the system's
// answer: WAIT_OBJECT_0 + the index of the set one, WAIT_TIMEOUT or WAIT_FAILED.
inline DWORD WaitForAny(std::initializer_list<HANDLE> handles, int timeoutMs) {
    const std::vector<HANDLE> list(handles);
    return ::WaitForMultipleObjects(static_cast<DWORD>(list.size()), list.data(), FALSE, WaitTime(timeoutMs));
}

}  // namespace platform
