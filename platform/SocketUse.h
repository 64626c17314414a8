#pragma once
// Holds a socket's handle for the length of one operation (see
// TcpSocket::Acquire): a Close() from another thread meanwhile shuts the
// socket down, but the number stays allocated until the operation is over.
// Used by the socket's backends only.

#include <cstdint>

#include "platform/TcpSocket.h"

namespace platform {

class SocketUse {
public:
    explicit SocketUse(TcpSocket& socket) : socket_(socket), handle_(socket.Acquire()) {}
    ~SocketUse() {
        if (handle_ != InvalidSocket) socket_.Release();
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    SocketHandle Handle() const { return handle_; }
    // The handle as a POSIX descriptor and as a Winsock SOCKET.
    int Fd() const { return static_cast<int>(handle_); }
    std::uintptr_t Socket() const { return static_cast<std::uintptr_t>(handle_); }

private:
    TcpSocket& socket_;
    SocketHandle handle_;
};

}  // namespace platform
