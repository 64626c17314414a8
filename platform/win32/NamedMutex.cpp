/*
 * Uses a named mutex as a sign that a name is taken: the creator holds the handle until Close, and
 * nothing here waits on it.
 */
#include "platform/NamedMutex.h"

#include <windows.h>

namespace platform {

std::string MutexFolder() {
    // Named mutexes live in the session's object namespace, not in a folder.
    return {};
}

NamedMutex::NamedMutex(const std::string& name) {
    if (name.empty()) return;
    HANDLE mutex = ::CreateMutexA(nullptr, FALSE, name.c_str());
    if (mutex == nullptr) return;
    valid_ = true;
    // Creation succeeds for an existing name too. The second handle is closed at once, so it does
    // not keep the name alive.
    if (::GetLastError() == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        alreadyExisted_ = true;
        return;
    }
    handle_ = reinterpret_cast<std::intptr_t>(mutex);
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() {
    if (handle_ != -1) {
        ::CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = -1;
    }
}

}  // namespace platform
