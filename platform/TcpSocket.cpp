// The parts of TcpSocket.h written once for every host: the bookkeeping that
// lets Close() come from another thread while the owner uses the handle.

#include "platform/TcpSocket.h"

namespace platform {

SocketHandle TcpSocket::Acquire() {
    std::lock_guard<std::mutex> guard(useLock_);
    SocketHandle handle = handle_.load();
    if (handle != InvalidSocket) ++users_;
    return handle;
}

void TcpSocket::Release() {
    SocketHandle toClose = InvalidSocket;
    {
        std::lock_guard<std::mutex> guard(useLock_);
        if (--users_ == 0 && closeLater_ != InvalidSocket) {
            toClose = closeLater_;
            closeLater_ = InvalidSocket;
        }
    }
    CloseHandle(toClose);
}

void TcpSocket::Close() {
    SocketHandle handle;
    {
        std::lock_guard<std::mutex> guard(useLock_);
        handle = handle_.exchange(InvalidSocket);
        if (handle == InvalidSocket) return;
        // Wakes an operation blocked in the owner thread; the number itself is
        // released once that operation is over.
        Interrupt(handle);
        if (users_ > 0) {
            closeLater_ = handle;
            return;
        }
    }
    CloseHandle(handle);
}

}  // namespace platform
