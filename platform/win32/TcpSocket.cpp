// Winsock 2.2 backend of the blocking TCP socket.
//
// A wait watches two events: the socket's own (through WSAEventSelect, for
// the length of the wait) and the socket object's close event. Closing or
// shutting down a socket does not wake a wait on it here (a listener's
// shutdown even fails), so Close() sets the close event instead.

#include "platform/TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/Deadline.h"
#include "platform/FileStream.h"
#include "platform/SocketUse.h"
#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Wait.h"
#include "platform/win32/Winsock.h"

namespace platform {

namespace {

SOCKET AsSocket(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

int LastSocketError() {
    return ::WSAGetLastError();
}

void AddressOf(const sockaddr_in& address, std::string& text, int& port) {
    char buffer[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer) != nullptr)
        text = buffer;
    else
        text.clear();
    port = ntohs(address.sin_port);
}

// Resolves an IPv4 address text and a port text (number or service name).
// Returns 0 or an error code.
int Resolve(const std::string& address, const std::string& port, bool passive, sockaddr_in& out) {
    if (!StartWinsock()) return WSANOTINITIALISED;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const char* node = address.empty() ? nullptr : address.c_str();
    int rc = ::getaddrinfo(node, port.empty() ? "0" : port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) return WSAEADDRNOTAVAIL;
    std::memcpy(&out, found->ai_addr, sizeof out);
    ::freeaddrinfo(found);
    return 0;
}

void SetBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    ::ioctlsocket(socket, FIONBIO, &nonBlocking);
}

// Waits until one of `events` (FD_ACCEPT, FD_READ, FD_CLOSE) is pending on the
// socket, the deadline passes or `closed` is set. While the socket's event is
// selected the socket does not block; a `blocking` one blocks again after the
// wait. 1: ready, 0: time-out, -1: failure or closed, with the error in
// `error`.
int WaitFor(SOCKET socket, long events, std::int64_t deadline, HANDLE closed, bool blocking, int& error) {
    UniqueHandle ready(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!ready) {
        error = static_cast<int>(::GetLastError());
        return -1;
    }
    // An event already pending when it is selected sets `ready` at once.
    if (::WSAEventSelect(socket, ready.Get(), events) != 0) {
        error = LastSocketError();
        return -1;
    }
    const DWORD rc = WaitForAny({closed, ready.Get()}, RemainingMs(deadline));
    ::WSAEventSelect(socket, nullptr, 0);
    SetBlocking(socket, blocking);
    if (rc == WAIT_OBJECT_0 + 1) return 1;
    if (rc == WAIT_TIMEOUT) {
        error = ErrTimeout;
        return 0;
    }
    error = rc == WAIT_OBJECT_0 ? ErrClosed : LastSocketError();
    return -1;
}

// FD_WRITE is recorded once a send has failed with WSAEWOULDBLOCK and room
// comes free; FD_CLOSE lets the next send report the peer's end. 0 or the
// error.
int WaitWritable(SOCKET socket, std::int64_t deadline, HANDLE closed) {
    int error = 0;
    return WaitFor(socket, FD_WRITE | FD_CLOSE, deadline, closed, true, error) > 0 ? 0 : error;
}

// A listener does not block (see Listen); every other socket does.
bool IsListening(SOCKET socket) {
    BOOL listening = FALSE;
    int length = sizeof listening;
    return ::getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, reinterpret_cast<char*>(&listening), &length) == 0 &&
           listening;
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
    if (closeEvent_ != 0) ::CloseHandle(reinterpret_cast<HANDLE>(closeEvent_));
}

void TcpSocket::Interrupt(SocketHandle handle) {
    // Neither shutdown nor closesocket ends a wait here: the close event does.
    ::shutdown(AsSocket(handle), SD_BOTH);
    ::SetEvent(reinterpret_cast<HANDLE>(closeEvent_));
}

void TcpSocket::CloseHandle(SocketHandle handle) {
    if (handle != InvalidSocket) ::closesocket(AsSocket(handle));
}

std::string TcpSocket::HostErrorText(int error) {
    // The system's own sentences are long and localised; the usual reasons
    // of a listener read like those of the other host.
    switch (error) {
    case WSAEADDRINUSE: return "address already in use";
    case WSAEADDRNOTAVAIL: return "cannot assign requested address";
    case WSAEACCES: return "permission denied";
    default: break;
    }
    char buffer[512] = {};
    const DWORD length = ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                          static_cast<DWORD>(error), 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.')) text.pop_back();
    return text.empty() ? "error " + std::to_string(error) : text;
}

void TcpSocket::ArmInterrupt() {
    // Made before a second thread can close the socket; a close of the
    // socket before is over.
    if (closeEvent_ == 0)
        closeEvent_ = reinterpret_cast<std::intptr_t>(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    else
        ::ResetEvent(reinterpret_cast<HANDLE>(closeEvent_));
}

void TcpSocket::ApplyLinger(SocketHandle handle) {
    if (!lingerSet_ || handle == InvalidSocket) return;
    linger value{};
    value.l_onoff = lingerOn_ ? 1 : 0;
    value.l_linger = static_cast<u_short>(std::min(lingerSeconds_, 0xFFFF));
    if (::setsockopt(AsSocket(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        lastError_ = LastSocketError();
}

bool TcpSocket::EnsureSystemSocket(bool reuseAddress) {
    if (handle_.load() != InvalidSocket) return true;
    if (!StartWinsock()) {
        lastError_ = WSANOTINITIALISED;
        return false;
    }
    SOCKET s = ::WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) {
        lastError_ = LastSocketError();
        return false;
    }
    Adopt(static_cast<SocketHandle>(s));
    if (reuseAddress) {
        // Windows binds again while old connections linger anyway; what it
        // needs is that no other program can take over the port.
        BOOL on = TRUE;
        ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    }
    ApplyLinger(static_cast<SocketHandle>(s));
    return true;
}

void TcpSocket::Bind(const std::string& address, const std::string& port) {
    lastError_ = 0;
    sockaddr_in local{};
    bool any = address.empty() || address == "0.0.0.0";
    if (int rc = Resolve(any ? std::string() : address, port, true, local); rc != 0) {
        lastError_ = rc;
        return;
    }
    if (!EnsureSystemSocket(true)) return;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    if (::bind(use.Socket(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        lastError_ = LastSocketError();
        return;
    }
    bound_ = true;
    sockaddr_in actual{};
    int length = sizeof actual;
    if (::getsockname(use.Socket(), reinterpret_cast<sockaddr*>(&actual), &length) == 0)
        AddressOf(actual, localAddress_, localPort_);
}

void TcpSocket::Listen() {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    // Without a successful bind the system would listen on a port of its own
    // choosing; a failed bind must leave the server deaf instead.
    if (!bound_) {
        lastError_ = WSAEINVAL;
        return;
    }
    if (::listen(use.Socket(), SOMAXCONN) != 0) {
        lastError_ = LastSocketError();
        return;
    }
    // Accept never blocks: a connection that vanished between CanRead and
    // Accept gives an error, and the listener goes on with its next wait.
    u_long nonBlocking = 1;
    ::ioctlsocket(use.Socket(), FIONBIO, &nonBlocking);
}

bool TcpSocket::CanRead(int timeoutMs) {
    lastError_ = 0;
    std::int64_t deadline = DeadlineFor(timeoutMs);
    if (input_.Size() > 0) return true;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        SleepUntil(deadline);
        return false;
    }
    int error = 0;
    const bool listening = IsListening(use.Socket());
    const int rc = WaitFor(use.Socket(), listening ? FD_ACCEPT : FD_READ | FD_CLOSE, deadline,
                           reinterpret_cast<HANDLE>(closeEvent_), !listening, error);
    if (rc > 0) return true;
    lastError_ = error;
    // A socket closed by another thread ends the wait at once; any other
    // unusable socket takes the full time, so that callers never spin.
    if (rc < 0 && handle_.load() != InvalidSocket) SleepUntil(deadline);
    return false;
}

SocketHandle TcpSocket::Accept() {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return InvalidSocket;
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET s = ::accept(use.Socket(), reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
        const int error = LastSocketError();
        lastError_ = error == WSAEMFILE || error == WSAENOBUFS ? ErrNoResources : error;
        return InvalidSocket;
    }
    // An accepted socket inherits the listener's non-blocking mode and linger
    // setting; connections block and close gracefully.
    u_long blocking = 0;
    ::ioctlsocket(s, FIONBIO, &blocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    if (lingerSet_ && lingerOn_) {
        linger off{};
        ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
    }
    // A response goes out as head and body in separate sends; with Nagle's
    // algorithm the second waits for the peer's delayed ACK.
    BOOL noDelay = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    AddressOf(peer, peerAddress_, peerPort_);
    return static_cast<SocketHandle>(s);
}

void TcpSocket::TakeOver(SocketHandle handle) {
    lastError_ = 0;
    Adopt(handle);
    if (handle == InvalidSocket) return;
    sockaddr_in address{};
    int length = sizeof address;
    if (::getsockname(AsSocket(handle), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, localAddress_, localPort_);
    length = sizeof address;
    if (::getpeername(AsSocket(handle), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, peerAddress_, peerPort_);
}

void TcpSocket::Connect(const std::string& address, const std::string& port) {
    lastError_ = 0;
    sockaddr_in remote{};
    if (int rc = Resolve(address.empty() ? "127.0.0.1" : address, port, false, remote); rc != 0) {
        lastError_ = rc;
        return;
    }
    if (!EnsureSystemSocket(false)) return;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    if (::connect(use.Socket(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        lastError_ = LastSocketError();
        return;
    }
    BOOL noDelay = TRUE;
    ::setsockopt(use.Socket(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    sockaddr_in actual{};
    int length = sizeof actual;
    if (::getsockname(use.Socket(), reinterpret_cast<sockaddr*>(&actual), &length) == 0)
        AddressOf(actual, localAddress_, localPort_);
    AddressOf(remote, peerAddress_, peerPort_);
}

void TcpSocket::ShutdownSend() {
    lastError_ = 0;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket)
        lastError_ = ErrClosed;
    else if (::shutdown(use.Socket(), SD_SEND) != 0)
        lastError_ = LastSocketError();
}

bool TcpSocket::WaitReadable(SocketHandle handle, std::int64_t deadlineMs) {
    int error = 0;
    if (WaitFor(AsSocket(handle), FD_READ | FD_CLOSE, deadlineMs, reinterpret_cast<HANDLE>(closeEvent_), true, error) >
        0)
        return true;
    lastError_ = error;
    return false;
}

bool TcpSocket::Fill(SocketHandle handle, std::int64_t deadlineMs, int /*blockMs*/) {
    // A receive that ran into SO_RCVTIMEO leaves a Winsock connection in an
    // undefined state, so the wait comes first and the receive never blocks.
    char* space = input_.ReceiveSpace();
    if (!WaitReadable(handle, deadlineMs)) return false;
    const int got = ::recv(AsSocket(handle), space, static_cast<int>(LineBuffer::ReceiveChunk), 0);
    if (got > 0) {
        input_.Commit(static_cast<std::size_t>(got));
        return true;
    }
    lastError_ = got == 0 ? ErrClosed : LastSocketError();
    return false;
}

std::string TcpSocket::RecvExact(std::size_t n, int timeoutMs) {
    lastError_ = 0;
    std::int64_t deadline = DeadlineFor(timeoutMs);
    std::string result;
    SocketUse use(*this);
    if (IsClosed(use)) return result;
    input_.TakeInto(result, n);
    // The result grows with what arrives, never ahead of it: a claimed length
    // alone does not make this side allocate.
    while (result.size() < n) {
        if (!WaitReadable(use.Handle(), deadline)) break;
        std::size_t old = result.size();
        std::size_t want = std::min(n - old, LineBuffer::ReceiveChunk);
        result.resize(old + want);
        const int got = ::recv(use.Socket(), result.data() + old, static_cast<int>(want), 0);
        result.resize(old + static_cast<std::size_t>(std::max(got, 0)));
        if (got > 0) continue;
        lastError_ = got == 0 ? ErrClosed : LastSocketError();
        break;
    }
    return result;
}

void TcpSocket::SendBuffer(const void* data, std::size_t size) {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    // With a send limit the sends do not block; the waits in between end by
    // a deadline that every accepted byte moves on (SO_SNDTIMEO is not kept
    // by every Winsock, Wine's among them).
    const bool limited = sendTimeoutMs_ >= 0;
    std::int64_t deadline = DeadlineFor(sendTimeoutMs_);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int piece = static_cast<int>(std::min(size, SendMaxChunk));
        if (limited) SetBlocking(use.Socket(), false);
        const int sent = ::send(use.Socket(), bytes, piece, 0);
        const int error = sent == SOCKET_ERROR ? LastSocketError() : 0;
        if (limited) SetBlocking(use.Socket(), true);
        if (sent == SOCKET_ERROR) {
            if (limited && error == WSAEWOULDBLOCK) {
                lastError_ = WaitWritable(use.Socket(), deadline, reinterpret_cast<HANDLE>(closeEvent_));
                if (lastError_ != 0) return;
                continue;
            }
            lastError_ = error;
            return;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
        deadline = DeadlineFor(sendTimeoutMs_);
    }
}

bool TcpSocket::SendsFiles() const {
    // Stream bodies go through SendBuffer in pieces, which keeps the send
    // limit's wait for room.
    return false;
}

std::int64_t TcpSocket::SendFile(FileStream& file, std::int64_t count) {
    lastError_ = 0;
    std::vector<char> piece(static_cast<std::size_t>(std::min<std::int64_t>(count, SendMaxChunk)));
    std::int64_t sent = 0;
    while (sent < count && lastError_ == 0) {
        const std::int64_t n = file.Read(piece.data(), std::min<std::int64_t>(count - sent, std::ssize(piece)));
        if (n <= 0) break;
        SendBuffer(piece.data(), static_cast<std::size_t>(n));
        if (lastError_ == 0) sent += n;
    }
    return sent;
}

}  // namespace platform
