#pragma once
// Winsock 2.2, started once for the life of the process by the first unit
// of the win32 backend that needs sockets.

#include <winsock2.h>

namespace platform {

inline bool StartWinsock() {
    struct Startup {
        Startup() {
            WSADATA data{};
            ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
        }
        bool ok = false;
    };
    static Startup startup;
    return startup.ok;
}

}  // namespace platform
