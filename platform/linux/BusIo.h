#pragma once
// The low-level pieces of the Linux message bus (winmsg.cpp): its clock, the
// address of a window's socket, single packets with a deadline, and the
// sending or receiving process of a connection.

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <sys/un.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::bus {

// Milliseconds of the monotonic clock; every deadline of the bus counts in them.
std::int64_t NowMs();

std::string ErrorText(int error);

// False when the path does not fit into a socket address.
bool FillAddress(const std::string& path, sockaddr_un& address);

// Waits for one of the poll events until the deadline (milliseconds of NowMs).
bool WaitFor(int fd, short events, std::int64_t deadline);

// Receives one packet; -1 on failure, time-out, end of stream or a packet
// larger than the buffer.
ssize_t ReceivePacket(int fd, std::uint8_t* buffer, std::size_t size, std::int64_t deadline);

// Sends one packet made of the parts; false on failure or time-out.
bool SendPacket(int fd, const iovec* parts, int count, std::int64_t deadline);

// The process at the other end of a connection; true when it runs as the
// same user as this one.
bool SameUser(int fd, ucred& credentials);

}  // namespace platform::bus
