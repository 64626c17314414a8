#pragma once
// The sending side of one message on the Linux message bus (winmsg.cpp): the
// connection to the window, the message's packets and the reply.

#include <cstdint>
#include <optional>

#include <sys/socket.h>

#include "platform/linux/Fd.h"
#include "platform/winmsg.h"

namespace platform::bus {

// A connection to the window, of a process of the same user; `receiver`
// tells which process. Empty when the window cannot be reached before the
// deadline.
Fd ConnectToWindow(WindowHandle window, std::int64_t deadline, ucred& receiver);

// The header packet, carrying as much of the copy data as fits, then the
// rest of the data in further packets.
bool SendMessagePackets(int fd, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam,
                        const CopyData* copy, std::int64_t deadline);

// The window procedure's result from the reply packet.
std::optional<std::intptr_t> ReceiveReply(int fd, std::int64_t deadline);

}  // namespace platform::bus
