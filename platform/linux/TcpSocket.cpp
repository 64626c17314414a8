// POSIX backend of the blocking TCP socket.

#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/Deadline.h"
#include "platform/FileStream.h"
#include "platform/SocketIo.h"
#include "platform/SocketUse.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <system_error>

namespace platform {

namespace {

void AddressOf(const sockaddr_in& address, std::string& text, int& port) {
    char buffer[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address.sin_addr, buffer, sizeof buffer) != nullptr)
        text = buffer;
    else
        text.clear();
    port = ntohs(address.sin_port);
}

// Resolves an IPv4 address text and a port text (number or service name).
// Returns 0 or an error code.
int Resolve(const std::string& address, const std::string& port, bool passive, sockaddr_in& out) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = passive ? AI_PASSIVE : 0;
    addrinfo* found = nullptr;
    const char* node = address.empty() ? nullptr : address.c_str();
    int rc = getaddrinfo(node, port.empty() ? "0" : port.c_str(), &hints, &found);
    if (rc != 0 || found == nullptr) {
        if (rc == EAI_SYSTEM && errno != 0) return errno;
        return EADDRNOTAVAIL;
    }
    std::memcpy(&out, found->ai_addr, sizeof out);
    freeaddrinfo(found);
    return 0;
}

// After a send that could hand over nothing: 0 once the socket takes more,
// ErrTimeout when the deadline passes first, else an error code.
int WaitWritable(int fd, std::int64_t deadlineMs) {
    for (;;) {
        pollfd entry{fd, POLLOUT, 0};
        const int rc = ::poll(&entry, 1, RemainingMs(deadlineMs));
        if (rc > 0) return (entry.revents & POLLNVAL) ? EBADF : 0;  // room, or an error the send reports
        if (rc == 0) return ErrTimeout;
        if (errno != EINTR) return errno;
    }
}

// Makes a socket non-blocking for its life and then restores it, so that a
// call without flags of its own (sendfile) cannot block past a deadline.
class NonBlockingScope {
public:
    NonBlockingScope(int fd, bool wanted) : fd_(fd), flags_(wanted ? ::fcntl(fd, F_GETFL) : -1) {
        if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_ | O_NONBLOCK);
    }
    ~NonBlockingScope() {
        if (flags_ >= 0 && (flags_ & O_NONBLOCK) == 0) ::fcntl(fd_, F_SETFL, flags_);
    }
    NonBlockingScope(const NonBlockingScope&) = delete;
    NonBlockingScope& operator=(const NonBlockingScope&) = delete;

private:
    int fd_;
    int flags_;
};

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
}

void TcpSocket::Interrupt(SocketHandle handle) {
    ::shutdown(static_cast<int>(handle), SHUT_RDWR);
}

void TcpSocket::CloseHandle(SocketHandle handle) {
    if (handle != InvalidSocket) ::close(static_cast<int>(handle));
}

std::string TcpSocket::HostErrorText(int error) {
    std::string text = std::generic_category().message(error);  // strerror, safe in threads
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
    return text;
}

void TcpSocket::ArmInterrupt() {}

void TcpSocket::ApplyLinger(SocketHandle handle) {
    if (!lingerSet_ || handle == InvalidSocket) return;
    linger value{};
    value.l_onoff = lingerOn_ ? 1 : 0;
    value.l_linger = lingerSeconds_;
    if (::setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_LINGER, &value, sizeof value) != 0) lastError_ = errno;
}

bool TcpSocket::EnsureSystemSocket(bool reuseAddress) {
    if (handle_.load() != InvalidSocket) return true;
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        lastError_ = errno;
        return false;
    }
    Adopt(fd);
    if (reuseAddress) {
        int on = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    }
    ApplyLinger(fd);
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
    // A restarted server can bind again while old connections linger.
    if (!EnsureSystemSocket(true)) return;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    if (::bind(use.Fd(), reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
        lastError_ = errno;
        return;
    }
    bound_ = true;
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    if (::getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&actual), &length) == 0)
        AddressOf(actual, localAddress_, localPort_);
}

void TcpSocket::Listen() {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    // Without a successful bind the system would listen on a port of its own
    // choosing; a failed bind must leave the server deaf instead.
    if (!bound_) {
        lastError_ = EINVAL;
        return;
    }
    if (::listen(use.Fd(), SOMAXCONN) != 0) {
        lastError_ = errno;
        return;
    }
    // Accept never blocks: a connection that vanished between CanRead and
    // Accept gives an error, and the listener goes on with its next wait.
    int flags = ::fcntl(use.Fd(), F_GETFL);
    if (flags >= 0) ::fcntl(use.Fd(), F_SETFL, flags | O_NONBLOCK);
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
    for (;;) {
        pollfd entry{use.Fd(), POLLIN, 0};
        int rc = ::poll(&entry, 1, RemainingMs(deadline));
        if (rc < 0) {
            if (errno == EINTR) continue;
            lastError_ = errno;
            SleepUntil(deadline);
            return false;
        }
        if (rc == 0) {
            lastError_ = ErrTimeout;
            return false;
        }
        // A Close() from another thread shuts the socket down, which wakes
        // the wait: it ends as a failure, not as something to read.
        if (handle_.load() == InvalidSocket) {
            lastError_ = ErrClosed;
            return false;
        }
        if (entry.revents & POLLIN) return true;
        // Hang-up or error without anything to read (for instance a listener
        // whose bind failed): unusable, so take the full time.
        lastError_ = ErrClosed;
        SleepUntil(deadline);
        return false;
    }
}

SocketHandle TcpSocket::Accept() {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return InvalidSocket;
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    int fd;
    do {
        fd = ::accept4(use.Fd(), reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        const bool shortage = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
        lastError_ = shortage ? ErrNoResources : errno;
        return InvalidSocket;
    }
    // An accepted socket inherits the listener's linger setting; with linger
    // on and 0 seconds its close would reset the connection and throw away
    // response bytes still on their way. Connections close gracefully.
    if (lingerSet_ && lingerOn_) {
        linger off{};
        ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &off, sizeof off);
    }
    // A response goes out as head and body in separate sends; with Nagle's
    // algorithm the second waits for the peer's delayed ACK (some 40 ms), so
    // small responses on a kept-alive connection would crawl.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    AddressOf(peer, peerAddress_, peerPort_);
    return fd;
}

void TcpSocket::TakeOver(SocketHandle handle) {
    lastError_ = 0;
    Adopt(handle);
    if (handle == InvalidSocket) return;
    int fd = static_cast<int>(handle);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        AddressOf(address, localAddress_, localPort_);
    length = sizeof address;
    if (::getpeername(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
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
    int rc;
    do {
        rc = ::connect(use.Fd(), reinterpret_cast<sockaddr*>(&remote), sizeof remote);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        lastError_ = errno;
        return;
    }
    int noDelay = 1;
    ::setsockopt(use.Fd(), IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    sockaddr_in actual{};
    socklen_t length = sizeof actual;
    if (::getsockname(use.Fd(), reinterpret_cast<sockaddr*>(&actual), &length) == 0)
        AddressOf(actual, localAddress_, localPort_);
    AddressOf(remote, peerAddress_, peerPort_);
}

void TcpSocket::ShutdownSend() {
    lastError_ = 0;
    SocketUse use(*this);
    if (use.Handle() == InvalidSocket)
        lastError_ = ErrClosed;
    else if (::shutdown(use.Fd(), SHUT_WR) != 0)
        lastError_ = errno;
}

bool TcpSocket::WaitReadable(SocketHandle handle, std::int64_t deadlineMs) {
    for (;;) {
        pollfd entry{static_cast<int>(handle), POLLIN, 0};
        int rc = ::poll(&entry, 1, RemainingMs(deadlineMs));
        if (rc > 0) {
            if (entry.revents & POLLNVAL) {
                lastError_ = EBADF;
                return false;
            }
            return true;  // data, end of stream or an error: recv tells which
        }
        if (rc == 0) {
            lastError_ = ErrTimeout;
            return false;
        }
        if (errno != EINTR) {
            lastError_ = errno;
            return false;
        }
    }
}

bool TcpSocket::SetReceiveTimeout(SocketHandle handle, int timeoutMs) {
    if (timeoutMs == receiveTimeoutMs_) return true;
    timeval value{};  // zero: wait without a limit
    if (timeoutMs > 0) {
        value.tv_sec = timeoutMs / 1000;
        value.tv_usec = static_cast<suseconds_t>(timeoutMs % 1000) * 1000;
    }
    if (::setsockopt(static_cast<int>(handle), SOL_SOCKET, SO_RCVTIMEO, &value, sizeof value) != 0) return false;
    receiveTimeoutMs_ = timeoutMs;
    return true;
}

bool TcpSocket::Fill(SocketHandle handle, std::int64_t deadlineMs, int blockMs) {
    char* space = input_.ReceiveSpace();
    // Waiting inside the receive call itself costs one system call where a
    // try, a wait and a second try cost three. The system's own limit is the
    // caller's whole time limit, which stays the same from call to call and
    // so is set once; later waits of the same read go by the deadline.
    int flags = MSG_DONTWAIT;
    if (blockMs != 0 && SetReceiveTimeout(handle, blockMs < 0 ? -1 : blockMs)) flags = 0;
    for (;;) {
        ssize_t got = ::recv(static_cast<int>(handle), space, LineBuffer::ReceiveChunk, flags);
        if (got > 0) {
            input_.Commit(static_cast<std::size_t>(got));
            return true;
        }
        if (got == 0) {
            lastError_ = ErrClosed;
            return false;
        }
        if (errno == EINTR) {
            flags = MSG_DONTWAIT;
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            // Also the end of a blocking wait: the deadline decides.
            flags = MSG_DONTWAIT;
            if (WaitReadable(handle, deadlineMs)) continue;
            return false;
        }
        lastError_ = errno;
        return false;
    }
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
        std::size_t old = result.size();
        std::size_t want = std::min(n - old, LineBuffer::ReceiveChunk);
        result.resize(old + want);
        ssize_t got = ::recv(use.Fd(), result.data() + old, want, MSG_DONTWAIT);
        if (got > 0) {
            result.resize(old + static_cast<std::size_t>(got));
            continue;
        }
        result.resize(old);
        if (got == 0) {
            lastError_ = ErrClosed;
            break;
        }
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (WaitReadable(use.Handle(), deadline)) continue;
            break;
        }
        lastError_ = errno;
        break;
    }
    return result;
}

void TcpSocket::SendBuffer(const void* data, std::size_t size) {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return;
    // With a send limit the sends do not block; the waits in between end by
    // a deadline that every accepted byte moves on.
    const int flags = MSG_NOSIGNAL | (sendTimeoutMs_ >= 0 ? MSG_DONTWAIT : 0);
    std::int64_t deadline = DeadlineFor(sendTimeoutMs_);
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        std::size_t piece = std::min(size, SendMaxChunk);
        // MSG_NOSIGNAL: a peer that has gone away must not kill the process.
        ssize_t sent = ::send(use.Fd(), bytes, piece, flags);
        if (sent < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                lastError_ = WaitWritable(use.Fd(), deadline);
                if (lastError_ != 0) return;
                continue;
            }
            lastError_ = errno;
            return;
        }
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
        deadline = DeadlineFor(sendTimeoutMs_);
    }
}

bool TcpSocket::SendsFiles() const {
    return true;
}

std::int64_t TcpSocket::SendFile(FileStream& file, std::int64_t count) {
    lastError_ = 0;
    SocketUse use(*this);
    if (IsClosed(use)) return 0;
    // As in SendBuffer: with a send limit the socket does not block, and
    // the waits end by a deadline that every accepted byte moves on.
    NonBlockingScope nonBlocking(use.Fd(), sendTimeoutMs_ >= 0);
    std::int64_t deadline = DeadlineFor(sendTimeoutMs_);
    std::int64_t sent = 0;
    while (sent < count) {
        const IoResult piece = SendFileSome(use.Handle(), file, count - sent);
        if (piece.status == IoStatus::Done) {
            if (piece.bytes == 0) break;  // the file is shorter than it was
            sent += static_cast<std::int64_t>(piece.bytes);
            deadline = DeadlineFor(sendTimeoutMs_);
            continue;
        }
        if (piece.status == IoStatus::WouldBlock) {
            lastError_ = WaitWritable(use.Fd(), deadline);
            if (lastError_ != 0) break;
            continue;
        }
        lastError_ = piece.error;
        break;
    }
    return sent;
}

}  // namespace platform
