// Winsock 2.2 backend of the blocking TCP socket.
//
// Waits go through WSAPoll in slices: a Close() from another thread cannot
// wake a WSAPoll on a listening socket (its shutdown fails), so every wait
// looks again after at most one slice whether the socket is still open.

#include "platform/TcpSocket.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <cstring>

#include "platform/Deadline.h"

namespace platform {

namespace {

constexpr int WaitSliceMs = 200;

// Winsock stays started for the life of the process.
struct WinsockStartup {
    WinsockStartup() {
        WSADATA data{};
        ok = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }
    bool ok = false;
};

bool StartWinsock() {
    static WinsockStartup startup;
    return startup.ok;
}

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

// Waits for `events` on the socket until the deadline, looking after every
// slice whether the socket object still holds it. 1: ready (or hung up), 0:
// time-out, -1: failure or closed, with the error in `error`.
int WaitFor(SocketHandle handle, short events, std::int64_t deadline, const std::atomic<SocketHandle>& current,
            int& error) {
    for (;;) {
        if (current.load() != handle) {
            error = ErrClosed;
            return -1;
        }
        const int left = RemainingMs(deadline);
        const int slice = left < 0 ? WaitSliceMs : std::min(left, WaitSliceMs);
        WSAPOLLFD entry{AsSocket(handle), events, 0};
        const int rc = ::WSAPoll(&entry, 1, slice);
        if (rc < 0) {
            error = LastSocketError();
            return -1;
        }
        if (rc > 0) {
            if (entry.revents & POLLNVAL) {
                error = ErrClosed;
                return -1;
            }
            return 1;
        }
        if (left >= 0 && RemainingMs(deadline) == 0) {
            error = ErrTimeout;
            return 0;
        }
    }
}

}  // namespace

// Holds the handle for the length of one operation.
class SocketUse {
public:
    explicit SocketUse(TcpSocket& socket) : socket_(socket), handle_(socket.Acquire()) {}
    ~SocketUse() {
        if (handle_ != InvalidSocket) socket_.Release();
    }
    SocketUse(const SocketUse&) = delete;
    SocketUse& operator=(const SocketUse&) = delete;
    SocketHandle Handle() const { return handle_; }
    SOCKET Socket() const { return AsSocket(handle_); }

private:
    TcpSocket& socket_;
    SocketHandle handle_;
};

TcpSocket::~TcpSocket() {
    Close();
}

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
    if (toClose != InvalidSocket) ::closesocket(AsSocket(toClose));
}

void TcpSocket::Close() {
    SocketHandle handle;
    {
        std::lock_guard<std::mutex> guard(useLock_);
        handle = handle_.exchange(InvalidSocket);
        if (handle == InvalidSocket) return;
        // Wakes a receive blocked in the owner thread; waits notice the closed
        // socket within one slice. The handle itself is released once that
        // operation is over.
        ::shutdown(AsSocket(handle), SD_BOTH);
        if (users_ > 0) {
            closeLater_ = handle;
            return;
        }
    }
    ::closesocket(AsSocket(handle));
}

void TcpSocket::CloseHandle(SocketHandle handle) {
    if (handle != InvalidSocket) ::closesocket(AsSocket(handle));
}

void TcpSocket::Adopt(SocketHandle handle) {
    Close();
    {
        std::lock_guard<std::mutex> guard(useLock_);
        handle_.store(handle);
    }
    input_.Clear();
    receiveTimeoutMs_ = -1;
    bound_ = false;
    localAddress_.clear();
    peerAddress_.clear();
    localPort_ = peerPort_ = 0;
}

void TcpSocket::ApplyLinger(SocketHandle handle) {
    if (!lingerSet_ || handle == InvalidSocket) return;
    linger value{};
    value.l_onoff = lingerOn_ ? 1 : 0;
    value.l_linger = static_cast<u_short>(std::min(lingerSeconds_, 0xFFFF));
    if (::setsockopt(AsSocket(handle), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&value), sizeof value) != 0)
        lastError_ = LastSocketError();
}

void TcpSocket::SetLinger(bool on, int milliseconds) {
    lastError_ = 0;
    lingerSet_ = true;
    lingerOn_ = on;
    lingerSeconds_ = std::max(0, milliseconds) / 1000;
    SocketUse use(*this);
    ApplyLinger(use.Handle());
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
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return;
    }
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
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return;
    }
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
    const int rc = WaitFor(use.Handle(), POLLRDNORM, deadline, handle_, error);
    if (rc > 0) return true;
    lastError_ = error;
    // An unusable socket takes the full time, so that callers never spin.
    if (rc < 0) SleepUntil(deadline);
    return false;
}

SocketHandle TcpSocket::Accept() {
    lastError_ = 0;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return InvalidSocket;
    }
    sockaddr_in peer{};
    int length = sizeof peer;
    SOCKET s = ::accept(use.Socket(), reinterpret_cast<sockaddr*>(&peer), &length);
    if (s == INVALID_SOCKET) {
        lastError_ = LastSocketError();
        return InvalidSocket;
    }
    // An accepted socket inherits the listener's non-blocking mode and linger
    // setting; connections block and close gracefully.
    u_long blocking = 0;
    ::ioctlsocket(s, FIONBIO, &blocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    linger off{};
    ::setsockopt(s, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&off), sizeof off);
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
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return;
    }
    if (::connect(use.Socket(), reinterpret_cast<sockaddr*>(&remote), sizeof remote) != 0) {
        lastError_ = LastSocketError();
        return;
    }
    sockaddr_in actual{};
    int length = sizeof actual;
    if (::getsockname(use.Socket(), reinterpret_cast<sockaddr*>(&actual), &length) == 0)
        AddressOf(actual, localAddress_, localPort_);
    AddressOf(remote, peerAddress_, peerPort_);
}

bool TcpSocket::WaitReadable(SocketHandle handle, std::int64_t deadlineMs) {
    int error = 0;
    if (WaitFor(handle, POLLRDNORM, deadlineMs, handle_, error) > 0) return true;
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
    for (;;) {
        LineBuffer::Scan scan = input_.TakeLine(maxLength, line);
        if (scan == LineBuffer::Scan::Line) return line;
        if (scan == LineBuffer::Scan::TooLong) break;
        if (!Fill(use.Handle(), deadline, 0)) return std::string();
    }
    lastError_ = ErrLineTooLong;
    return std::string();
}

std::string TcpSocket::RecvExact(std::size_t n, int timeoutMs) {
    lastError_ = 0;
    std::int64_t deadline = DeadlineFor(timeoutMs);
    std::string result;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return result;
    }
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
    if (use.Handle() == InvalidSocket) {
        lastError_ = ErrClosed;
        return;
    }
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int piece = static_cast<int>(std::min(size, SendMaxChunk));
        const int sent = ::send(use.Socket(), bytes, piece, 0);
        if (sent == SOCKET_ERROR) {
            lastError_ = LastSocketError();
            return;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
}

}  // namespace platform
