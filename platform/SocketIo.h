#pragma once
// Non-blocking socket calls over raw handles, for an event loop that learns
// from an EventPoller when to make them. None of them waits and none raises.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/TcpSocket.h"

namespace platform {

class FileStream;

enum class IoStatus { Done, WouldBlock, Closed, Failed, Unsupported };

struct IoResult {
    IoStatus status = IoStatus::Done;
    std::size_t bytes = 0;  // for Done
    int error = 0;          // the host's error for Failed (and for Closed by a reset or a broken pipe)
};

// Switches the socket to non-blocking mode; false when the host refuses.
bool SetNonBlocking(SocketHandle socket);
// Ends this side's receiving (a peer that will read nothing more); false
// when the host refuses.
bool ShutdownReceive(SocketHandle socket);
// One receive call: Done with bytes > 0; Closed at the peer's end (0 bytes) or ECONNRESET; WouldBlock; Failed.
IoResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size);
// One send call, never raising SIGPIPE (MSG_NOSIGNAL): Done with the bytes taken (may be fewer), WouldBlock,
// Closed (EPIPE/ECONNRESET), Failed.
IoResult SendSome(SocketHandle socket, const char* data, std::size_t size);
// Linux: one sendfile call of up to `count` bytes of the file from its current position; moves the file's position
// past what was sent. Done (bytes may be 0 when the file ended early), WouldBlock, Closed, Failed. It waits only
// when the socket blocks (the system call has no flag of its own).
// Windows: Unsupported (the caller then reads pieces itself).
IoResult SendFileSome(SocketHandle socket, FileStream& file, std::int64_t count);

struct AcceptedPeer {
    IoStatus status = IoStatus::Done;  // WouldBlock: nothing pending; Failed: see error
    bool outOfResources = false;       // EMFILE/ENFILE/ENOBUFS/ENOMEM (WSAEMFILE/WSAENOBUFS): back off
    int error = 0;
    SocketHandle socket = InvalidSocket;  // non-blocking already, TCP_NODELAY on, close-on-exec/no inherit
    std::string address;                  // dotted IPv4 text of the peer
    int port = 0;
};
// Accepts one pending connection from a non-blocking listening socket. The caller owns the socket it gets
// (TcpSocket::CloseHandle closes it).
AcceptedPeer AcceptPending(SocketHandle listener);

// The process's limit of open descriptors after raising the soft limit to the hard one (Linux: setrlimit
// RLIMIT_NOFILE; never above what the system allows). Windows has no such limit per process: 16384.
int RaiseDescriptorLimit();

}  // namespace platform
