/*
 * Carries one message to a window in three steps that share a connection and can share a deadline:
 * ConnectToWindow, then SendMessagePackets, then ReceiveReply. Failures come back as an empty
 * descriptor, false or nullopt, without saying whether time ran out or the peer failed. The
 * sockets are SOCK_SEQPACKET, so packet boundaries survive and each send arrives as one unit.
 */
#include "platform/linux/BusSender.h"

#include <sys/time.h>
#include <sys/un.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/linux/BusIo.h"
#include "platform/linux/WindowRecords.h"
#include "platform/linux/WindowWire.h"

namespace platform::bus {

namespace {

// Connects to the window's socket. A full backlog (the window's thread is not
// pumping) is waited out inside connect itself, which the window's next
// accept wakes, until the deadline.
bool ConnectBefore(int fd, const sockaddr_un& address, std::int64_t deadline) {
    // Only an interrupted connect is tried again, with the limit set anew from the time left: 2500
    // ms become 2 s and 500000 µs.
    for (;;) {
        // At least 1 ms: a time limit of zero would mean none.
        std::int64_t left = std::max<std::int64_t>(deadline - NowMs(), 1);
        timeval limit{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(left % 1000 * 1000)};
        if (::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit) != 0) return false;
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
        if (errno != EINTR || NowMs() >= deadline) return false;
    }
}

}  // namespace

Fd ConnectToWindow(WindowHandle window, std::int64_t deadline, ucred& receiver) {
    std::string dir;
    try {
        dir = MessageBusDirectory();
    } catch (const EWindowError&) {
        // Without a usable bus folder no window can be reached, so callers get the same empty
        // result as for any failed connection.
        return Fd();
    }
    sockaddr_un address;
    if (!FillAddress(SocketPath(dir, window), address)) return Fd();
    // Blocking only for connect: every transfer below passes MSG_DONTWAIT.
    Fd fd(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    if (!fd || !ConnectBefore(fd.Get(), address, deadline)) return Fd();
    // Checked before any message data is sent, so a process of another user receives none of it.
    if (!SameUser(fd.Get(), receiver)) return Fd();
    return fd;
}

bool SendMessagePackets(int fd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                        const CopyData* copy, std::int64_t deadline) {
    WireSendHeader header{};
    header.magic = WireMagic;
    header.kind = WireKindSend;
    header.message = message;
    // Tells a message without copy data from one whose copy data is empty, as copySize is 0 for
    // both.
    header.hasCopy = copy ? 1 : 0;
    header.wParam = wParam;
    header.lParam = lParam;
    header.copyTag = copy ? copy->tag : 0;
    header.copySize = copy ? copy->size : 0;

    const auto* bytes = copy ? static_cast<const std::uint8_t*>(copy->data) : nullptr;
    std::size_t total = copy ? copy->size : 0;
    // The header shares the first packet with the data. With copy data of exactly WirePacketSize
    // bytes, the first packet is full and a second carries the last sizeof header bytes.
    std::size_t chunk = std::min(total, WirePacketSize - sizeof header);
    iovec first[2] = {{&header, sizeof header}, {const_cast<std::uint8_t*>(bytes), chunk}};
    if (!SendPacket(fd, first, chunk ? 2 : 1, deadline)) return false;
    // The step adds the chunk just sent, since the body has set `chunk` anew by then. When
    // everything fitted into the first packet, the loop does not run.
    for (std::size_t done = chunk; done < total; done += chunk) {
        chunk = std::min(total - done, WirePacketSize);
        iovec part{const_cast<std::uint8_t*>(bytes + done), chunk};
        if (!SendPacket(fd, &part, 1, deadline)) return false;
    }
    return true;
}

std::optional<std::intptr_t> ReceiveReply(int fd, std::int64_t deadline) {
    // Exactly the size of a reply: ReceivePacket refuses a longer packet as truncated.
    std::uint8_t packet[sizeof(WireReplyHeader)];
    const ssize_t n = ReceivePacket(fd, packet, sizeof packet, deadline);
    const std::optional<std::int64_t> result =
        n < 0 ? std::nullopt : ParseWireReply(packet, static_cast<std::size_t>(n));
    if (!result) return std::nullopt;
    return static_cast<std::intptr_t>(*result);
}

}  // namespace platform::bus
