#pragma once
// Blocking TCP socket with the operations the server core and the HTTP engine
// use. Errors never raise: every operation leaves a last-error code (0 = none)
// that the caller reads with LastError().

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle InvalidSocket = -1;

// Last-error codes that are the same on every host.
constexpr int ErrTimeout = 10060;       // no data within the time limit
constexpr int ErrLineTooLong = 10040;   // a line exceeded the reader's limit
constexpr int ErrClosed = 10058;        // peer closed, or the socket was closed

class TcpSocket {
public:
    // Longest piece handed to one system send call.
    static constexpr std::size_t SendMaxChunk = 65536;

    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int LastError() const { return lastError_; }
    SocketHandle Handle() const { return handle_; }

    // Linger on/off with a time in milliseconds, turned into whole seconds.
    void SetLinger(bool on, int milliseconds);
    // Creates the system socket (IPv4) when there is none, then binds.
    void Bind(const std::string& address, const std::string& port);
    void Listen();
    // True when a connection or data is pending within the time limit. When the
    // socket is unusable it still waits the full time, so callers never spin.
    bool CanRead(int timeoutMs);
    // Accepts one pending connection; the peer's address is kept in
    // PeerAddress()/PeerPort() of this (listening) object.
    SocketHandle Accept();
    // Serves an accepted handle from now on.
    void TakeOver(SocketHandle handle);

    std::string LocalAddress() const { return localAddress_; }
    int LocalPort() const { return localPort_; }
    std::string PeerAddress() const { return peerAddress_; }
    int PeerPort() const { return peerPort_; }

    // Reads up to CR LF (the terminator is removed; a lone LF ends a line too).
    // Bytes after the line stay buffered for the next read. On time-out,
    // failure or a line longer than maxLength: empty text and an error code.
    std::string RecvLine(int timeoutMs, std::size_t maxLength = 65536);
    // Reads exactly n bytes (from the buffer first); short result plus an
    // error code on failure or time-out.
    std::string RecvExact(std::size_t n, int timeoutMs);

    // Sends everything, in pieces of at most SendMaxChunk bytes.
    void SendBuffer(const void* data, std::size_t size);
    void SendString(std::string_view text) { SendBuffer(text.data(), text.size()); }

    // Shuts down sending, drops pending input, closes. Safe from another
    // thread: a read blocked in this socket fails at once.
    void Close();
    // Closes a handle that no socket object took over.
    static void CloseHandle(SocketHandle handle);

private:
    SocketHandle handle_ = InvalidSocket;
    int lastError_ = 0;
    std::string buffer_;  // received bytes not yet handed out
    std::string localAddress_, peerAddress_;
    int localPort_ = 0, peerPort_ = 0;
};

}  // namespace platform
