// Winsock backend of the non-blocking socket calls.

#include "platform/SocketIo.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <climits>

#include "platform/FileStream.h"
#include "platform/win32/Winsock.h"

namespace platform {

namespace {

SOCKET AsSocket(SocketHandle handle) {
    return static_cast<SOCKET>(handle);
}

// One call moves at most what an int counts.
int Clamped(std::size_t size) {
    return static_cast<int>(std::min<std::size_t>(size, INT_MAX));
}

// The outcome of a failed call by its error: a peer that reset or aborted
// the connection reads as Closed, so callers need no list of codes.
IoResult FailureOf(int error) {
    IoResult result;
    result.error = error;
    if (error == WSAEWOULDBLOCK)
        result.status = IoStatus::WouldBlock;
    else if (error == WSAECONNRESET || error == WSAECONNABORTED || error == WSAESHUTDOWN)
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

}  // namespace

bool SetNonBlocking(SocketHandle socket) {
    u_long nonBlocking = 1;
    return ::ioctlsocket(AsSocket(socket), FIONBIO, &nonBlocking) == 0;
}

bool ShutdownReceive(SocketHandle socket) {
    return ::shutdown(AsSocket(socket), SD_RECEIVE) == 0;
}

IoResult ReceiveSome(SocketHandle socket, char* buffer, std::size_t size) {
    const int got = ::recv(AsSocket(socket), buffer, Clamped(size), 0);
    if (got > 0) return DoneWith(static_cast<std::size_t>(got));
    if (got == 0) return IoResult{IoStatus::Closed, 0, 0};
    return FailureOf(::WSAGetLastError());
}

IoResult SendSome(SocketHandle socket, const char* data, std::size_t size) {
    // Winsock raises no signal for a peer that has gone away.
    const int sent = ::send(AsSocket(socket), data, Clamped(size), 0);
    if (sent >= 0) return DoneWith(static_cast<std::size_t>(sent));
    return FailureOf(::WSAGetLastError());
}

IoResult SendFileSome(SocketHandle /*socket*/, FileStream& /*file*/, std::int64_t /*count*/) {
    // TransmitFile blocks or needs overlapped sockets; the loop's own reads
    // and sends keep to readiness instead.
    return IoResult{IoStatus::Unsupported, 0, 0};
}

AcceptedPeer AcceptPending(SocketHandle listener) {
    AcceptedPeer peer;
    if (!StartWinsock()) {
        peer.status = IoStatus::Failed;
        peer.error = WSANOTINITIALISED;
        return peer;
    }
    sockaddr_in address{};
    SOCKET s;
    for (;;) {
        int length = sizeof address;
        s = ::accept(AsSocket(listener), reinterpret_cast<sockaddr*>(&address), &length);
        // A connection reset while it waited in the queue is gone: take the next.
        if (s != INVALID_SOCKET || ::WSAGetLastError() != WSAECONNRESET) break;
    }
    if (s == INVALID_SOCKET) {
        const int error = ::WSAGetLastError();
        peer.error = error;
        if (error == WSAEWOULDBLOCK) {
            peer.status = IoStatus::WouldBlock;
            return peer;
        }
        peer.status = IoStatus::Failed;
        peer.outOfResources = error == WSAEMFILE || error == WSAENOBUFS;
        return peer;
    }
    // An accepted socket takes the listener's non-blocking mode where it has
    // one; said again, so that any listener will do.
    u_long nonBlocking = 1;
    ::ioctlsocket(s, FIONBIO, &nonBlocking);
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // A response goes out as head and body in separate sends; with Nagle's
    // algorithm the second waits for the peer's delayed ACK.
    BOOL noDelay = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    char text[INET_ADDRSTRLEN] = {};
    if (::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text) != nullptr) peer.address = text;
    peer.port = ntohs(address.sin_port);
    peer.socket = static_cast<SocketHandle>(s);
    return peer;
}

int RaiseDescriptorLimit() {
    // Sockets are kernel handles here, without a limit per process.
    return 16384;
}

}  // namespace platform
