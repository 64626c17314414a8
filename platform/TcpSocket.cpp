// The parts of TcpSocket.h written once for every host: the bookkeeping that
// lets Close() come from another thread while the owner uses the handle, the
// wait for input and the reading of lines over the host's Fill, the socket's
// settings kept until a system socket takes them, and the error texts of the
// engine's own codes.

#include "platform/TcpSocket.h"

#include <algorithm>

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

bool TcpSocket::IsClosed(const SocketUse& use) {
    if (use.Handle() != InvalidSocket) return false;
    lastError_ = ErrClosed;
    return true;
}

bool TcpSocket::AwaitInput(int timeoutMs) {
    lastError_ = 0;
    if (input_.Size() > 0) return true;
    SocketUse use(*this);
    if (IsClosed(use)) return false;
    return Fill(use.Handle(), DeadlineFor(timeoutMs), timeoutMs);
}

std::string TcpSocket::RecvAvailable(int timeoutMs) {
    std::string bytes;
    if (AwaitInput(timeoutMs)) input_.TakeInto(bytes, input_.Size());
    return bytes;
}

std::string TcpSocket::ErrorText(int error) {
    // The engine's own codes carry the Windows numbers, which errno does not know.
    switch (error) {
    case ErrTimeout: return "timed out";
    case ErrLineTooLong: return "line too long";
    case ErrClosed: return "connection closed";
    default: break;
    }
    return HostErrorText(error);
}

void TcpSocket::Adopt(SocketHandle handle) {
    Close();
    {
        std::lock_guard<std::mutex> guard(useLock_);
        handle_.store(handle);
        ArmInterrupt();
    }
    input_.Clear();
    receiveTimeoutMs_ = -1;
    bound_ = false;
    localAddress_.clear();
    peerAddress_.clear();
    localPort_ = peerPort_ = 0;
}

void TcpSocket::SetLinger(bool on, int milliseconds) {
    lastError_ = 0;
    lingerSet_ = true;
    lingerOn_ = on;
    lingerSeconds_ = std::max(0, milliseconds) / 1000;
    SocketUse use(*this);
    ApplyLinger(use.Handle());
}

void TcpSocket::SetSendTimeout(int timeoutMs) {
    // SendBuffer keeps the limit itself: with the system's SO_SNDTIMEO, a
    // send to a peer that takes no data was seen to block far beyond it.
    lastError_ = 0;
    sendTimeoutMs_ = timeoutMs < 0 ? -1 : timeoutMs;
}

std::string TcpSocket::RecvLine(int timeoutMs, std::size_t maxLength) {
    lastError_ = 0;
    std::int64_t deadline = DeadlineFor(timeoutMs);
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket) {
        input_.Clear();
        lastError_ = ErrClosed;
        return std::string();
    }
    std::string line;
    for (bool firstFill = true;; firstFill = false) {
        LineBuffer::Scan scan = input_.TakeLine(maxLength, line);
        if (scan == LineBuffer::Scan::Line) return line;
        if (scan == LineBuffer::Scan::TooLong) break;
        if (!Fill(use.Handle(), deadline, firstFill ? timeoutMs : 0)) return std::string();
    }
    lastError_ = ErrLineTooLong;
    return std::string();
}

}  // namespace platform
