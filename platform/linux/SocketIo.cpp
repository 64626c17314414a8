// POSIX backend of the non-blocking socket calls.

#include "platform/SocketIo.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/sendfile.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fstream>

#include "platform/FileStream.h"

namespace platform {

namespace {

int Fd(SocketHandle socket) {
    return static_cast<int>(socket);
}

// The outcome of a failed call by its errno: a peer that reset the
// connection or is gone reads as Closed, so callers need no list of codes.
IoResult FailureOf(int error) {
    IoResult result;
    result.error = error;
    if (error == EAGAIN || error == EWOULDBLOCK)
        result.status = IoStatus::WouldBlock;
    else if (error == ECONNRESET || error == EPIPE)
        result.status = IoStatus::Closed;
    else
        result.status = IoStatus::Failed;
    return result;
}

IoResult DoneWith(std::size_t bytes) {
    IoResult result;
    result.bytes = bytes;
    return result;
}

// The most descriptors one process may have: RLIMIT_NOFILE cannot go above
// fs.nr_open, and an unlimited hard limit must not be taken literally.
rlim_t SystemDescriptorCeiling() {
    std::ifstream in("/proc/sys/fs/nr_open");
    long long value = 0;
    if (in >> value && value > 0) return static_cast<rlim_t>(value);
    return 1048576;  // the kernel's default
}

}  // namespace

bool SetNonBlocking(SocketHandle socket) {
    const int flags = ::fcntl(Fd(socket), F_GETFL);
    if (flags < 0) return false;
    return (flags & O_NONBLOCK) != 0 || ::fcntl(Fd(socket), F_SETFL, flags | O_NONBLOCK) == 0;
}

bool ShutdownReceive(SocketHandle socket) {
    return ::shutdown(Fd(socket), SHUT_RD) == 0;
}

IoResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t got = ::recv(Fd(socket), buffer, size, MSG_DONTWAIT);
        if (got > 0) return DoneWith(static_cast<std::size_t>(got));
        if (got == 0) return IoResult{IoStatus::Closed, 0, 0};
        if (errno != EINTR) return FailureOf(errno);
    }
}

IoResult SendSome(SocketHandle socket, const char* data, std::size_t size) {
    for (;;) {
        // MSG_NOSIGNAL: a peer that has gone away must not kill the process.
        const ssize_t sent = ::send(Fd(socket), data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) return DoneWith(static_cast<std::size_t>(sent));
        if (errno != EINTR) return FailureOf(errno);
    }
}

IoResult SendFileSome(SocketHandle socket, FileStream& file, std::int64_t count) {
    if (count <= 0) return DoneWith(0);
    // The system takes at most some 2 GiB per call.
    const auto piece = static_cast<std::size_t>(std::min<std::int64_t>(count, std::int64_t{1} << 30));
    for (;;) {
        // Without an offset of its own the call moves the file's position,
        // which the stream's reads go on from.
        const ssize_t sent = ::sendfile(Fd(socket), static_cast<int>(file.handle_), nullptr, piece);
        if (sent >= 0) {
            file.position_ += sent;
            return DoneWith(static_cast<std::size_t>(sent));
        }
        if (errno != EINTR) return FailureOf(errno);
    }
}

AcceptedPeer AcceptPending(SocketHandle listener) {
    AcceptedPeer peer;
    sockaddr_in address{};
    int fd;
    for (;;) {
        socklen_t length = sizeof address;
        fd = ::accept4(Fd(listener), reinterpret_cast<sockaddr*>(&address), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
        // A connection reset while it waited in the queue is gone: take the next.
        if (fd >= 0 || (errno != EINTR && errno != ECONNABORTED)) break;
    }
    if (fd < 0) {
        const int error = errno;
        peer.error = error;
        if (error == EAGAIN || error == EWOULDBLOCK) {
            peer.status = IoStatus::WouldBlock;
            return peer;
        }
        peer.status = IoStatus::Failed;
        peer.outOfResources = error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
        return peer;
    }
    // A response goes out as head and body in separate sends; with Nagle's
    // algorithm the second waits for the peer's delayed ACK.
    int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) peer.address = text;
    peer.port = ntohs(address.sin_port);
    peer.socket = fd;
    return peer;
}

int RaiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;  // the usual soft limit
    rlim_t wanted = limit.rlim_max;
    if (wanted == RLIM_INFINITY) wanted = SystemDescriptorCeiling();
    if (limit.rlim_cur < wanted) {
        rlimit raised{wanted, limit.rlim_max};
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit.rlim_cur = wanted;
    }
    return static_cast<int>(std::min<rlim_t>(limit.rlim_cur, INT_MAX));
}

}  // namespace platform
