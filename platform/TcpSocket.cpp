// The parts of TcpSocket.h written once for every host: the bookkeeping that
// lets Close() come from another thread while the owner uses the handle, and
// the wait for input over the host's Fill.

#include "platform/TcpSocket.h"

#include "platform/Deadline.h"
#include "platform/SocketUse.h"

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

void TcpSocket::TakeOver(SocketHandle handle, const std::string& peerAddress, int peerPort) {
    lastError_ = 0;
    Adopt(handle);
    if (handle == InvalidSocket) return;
    peerAddress_ = peerAddress;
    peerPort_ = peerPort;
}

bool TcpSocket::AwaitInput(int timeoutMs) {
    lastError_ = 0;
    if (input_.Size() > 0) return true;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return false;
    }
    return Fill(use.Handle(), DeadlineFor(timeoutMs), timeoutMs);
}

std::string TcpSocket::RecvAvailable(int timeoutMs) {
    std::string bytes;
    if (AwaitInput(timeoutMs)) input_.TakeInto(bytes, input_.Size());
    return bytes;
}

}  // namespace platform
