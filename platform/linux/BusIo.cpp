/*
 * Gives the message bus its clock and its socket calls with a time limit. Deadlines are absolute
 * NowMs values, so one deadline can span several calls and retries without growing. ReceivePacket
 * and SendPacket never block in the transfer itself; they wait only in WaitFor.
 */
#include "platform/linux/BusIo.h"

#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform::bus {

// Monotonic, so setting the wall clock does not move a deadline. 5 s and 250000000 ns give 5250.
std::int64_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string ErrorText(int error) {
    return std::strerror(error);
}

bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    // An equal length is refused too, as the terminating zero needs the last byte.
    if (path.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// With the deadline already past it still polls once with 0 ms, so a ready descriptor succeeds. A
// hang-up or error also returns true; the transfer that follows reports it.
bool WaitFor(int fd, short events, std::int64_t deadline) {
    for (;;) {
        std::int64_t left = deadline - NowMs();
        if (left < 0) left = 0;
        pollfd p{fd, events, 0};
        int r = ::poll(&p, 1, static_cast<int>(std::min<std::int64_t>(left, 1 << 30)));
        if (r > 0) return true;
        if (r == 0) return false;
        if (errno != EINTR) return false;
    }
}

ssize_t ReceivePacket(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t deadline) {
    for (;;) {
        if (!WaitFor(fd, POLLIN, deadline)) return -1;
        iovec io{buffer, size};
        msghdr header{};
        header.msg_iov = &io;
        header.msg_iovlen = 1;
        ssize_t n = ::recvmsg(fd, &header, MSG_DONTWAIT);
        // EAGAIN means the packet was gone after all, so it waits again for the time left.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n <= 0 || (header.msg_flags & MSG_TRUNC)) return -1;
        return n;
    }
}

bool SendPacket(int fd, const iovec* parts, int count, std::int64_t deadline) {
    for (;;) {
        msghdr header{};
        header.msg_iov = const_cast<iovec*>(parts);
        header.msg_iovlen = static_cast<std::size_t>(count);
        // MSG_NOSIGNAL turns a closed peer into an error return instead of a SIGPIPE that could
        // end the process.
        ssize_t n = ::sendmsg(fd, &header, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return true;
        if (errno == EINTR) continue;
        if (errno != EAGAIN) return false;
        if (!WaitFor(fd, POLLOUT, deadline)) return false;
    }
}

bool SameUser(int fd, ucred& credentials) {
    socklen_t length = sizeof credentials;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
    return credentials.uid == ::geteuid();
}

}  // namespace platform::bus
