#pragma once
// Blocking TCP socket with the operations the server core and the HTTP engine
// use. Errors never raise: every operation leaves a last-error code (0 = none)
// that the caller reads with LastError().
//
// One thread uses a socket object (its owner: the listener or a connection's
// worker). The only call that may come from another thread is Close(), which
// makes an operation blocked in the owner fail at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"
#include "platform/LineBuffer.h"
#include "platform/LineSource.h"

namespace platform {

using SocketHandle = std::intptr_t;
constexpr SocketHandle InvalidSocket = -1;

// Last error of an Accept that failed for want of descriptors or buffers: the
// pending connection stays queued, so the caller should wait before it tries
// again.
constexpr int ErrNoResources = 10024;

class SocketUse;

// A connected socket is the line source and the byte sink of the HTTP engine
// (ErrTimeout, ErrLineTooLong and ErrClosed live beside those interfaces).
class TcpSocket final : public LineSource, public ByteSink {
public:
    // Longest piece handed to one system send call.
    static constexpr std::size_t SendMaxChunk = 65536;
    // Default limit of RecvLine: one client cannot make the reader buffer more.
    static constexpr std::size_t DefaultMaxLine = 65536;

    TcpSocket() = default;
    ~TcpSocket() override;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    int LastError() const override { return lastError_; }
    SocketHandle Handle() const { return handle_.load(); }

    // Linger on/off with a time in milliseconds, turned into whole seconds.
    // Without a system socket yet, the setting is applied when one is created.
    void SetLinger(bool on, int milliseconds);
    // Creates the system socket (IPv4) when there is none, then binds. An
    // empty address or "0.0.0.0" means every IPv4 interface; port "0" lets the
    // system choose (LocalPort() tells which).
    void Bind(const std::string& address, const std::string& port);
    // Listens with the system's maximum backlog; fails unless Bind succeeded.
    void Listen();
    // True when a connection or data is pending within the time limit (or
    // bytes are already buffered). When the socket is unusable it still waits
    // the full time, so callers never spin. A negative time waits forever
    // (on an unusable socket it then returns false at once). A Close() from
    // another thread ends the wait at once with false, also on a listener.
    bool CanRead(int timeoutMs);
    // Accepts one pending connection; the peer's address is kept in
    // PeerAddress()/PeerPort() of this (listening) object. The connection
    // closes gracefully (no linger of 0 seconds, whatever the listener's)
    // and sends at once (no Nagle delay). Out of descriptors or buffers, the
    // last error is ErrNoResources.
    SocketHandle Accept();
    // Serves an accepted handle from now on (the previous one is closed) and
    // learns its local and remote addresses.
    void TakeOver(SocketHandle handle);
    // The same for a handle whose peer Accept has named already: no look-up
    // at all, so LocalAddress() stays empty and LocalPort() 0.
    void TakeOver(SocketHandle handle, const std::string& peerAddress, int peerPort);
    // Client side: creates the system socket when there is none and connects.
    // Sends go out at once, without waiting to be joined with later ones.
    void Connect(const std::string& address, const std::string& port);
    // Ends this side's sending (a half-close): the peer reads the end of the
    // stream, and this side can still receive.
    void ShutdownSend();

    std::string LocalAddress() const { return localAddress_; }
    int LocalPort() const { return localPort_; }
    std::string PeerAddress() const { return peerAddress_; }
    int PeerPort() const { return peerPort_; }

    // Reads up to CR LF (the terminator is removed; a lone LF ends a line too).
    // Bytes after the line stay buffered for the next read. On time-out,
    // failure or a line longer than maxLength: empty text and an error code.
    // The time limit covers the whole line. A negative time waits forever.
    std::string RecvLine(int timeoutMs, std::size_t maxLength = DefaultMaxLine) override;
    // Reads exactly n bytes (from the buffer first); short result plus an
    // error code on failure or time-out.
    std::string RecvExact(std::size_t n, int timeoutMs) override;
    // True once received bytes are buffered: when none are, waits up to the
    // time limit for some and receives them (in the same system call where
    // the host allows). False with an error code on time-out or failure.
    bool AwaitInput(int timeoutMs);
    // The buffered bytes, or when none are, what arrives within the time
    // limit. Empty text and an error code on time-out, at the end of the
    // stream (ErrClosed) or on failure.
    std::string RecvAvailable(int timeoutMs);

    // The longest time one send may go without progress before it fails with
    // ErrTimeout; negative: no limit (the default). A peer that stops reading
    // then no longer holds the sender for good.
    void SetSendTimeout(int timeoutMs);

    // Sends everything, in pieces of at most SendMaxChunk bytes. A peer that
    // has gone away gives an error code, never a signal.
    void SendBuffer(const void* data, std::size_t size) override;
    using ByteSink::SendString;
    // Linux hands a file to the system (sendfile); the send limit holds the
    // same way as for SendBuffer.
    bool SendsFiles() const override;
    std::int64_t SendFile(FileStream& file, std::int64_t count) override;

    // Shuts down both directions, drops pending input, closes. Safe from
    // another thread: an operation blocked in this socket fails at once.
    // Closing twice does nothing.
    void Close();
    // Closes a handle that no socket object took over.
    static void CloseHandle(SocketHandle handle);
    // The reason behind an error code of LastError(), in words that follow a
    // colon ("address already in use").
    static std::string ErrorText(int error);

private:
    // Marks the handle as in use for one operation, so that a Close() from
    // another thread shuts it down but leaves the number allocated until the
    // operation is over (the system could otherwise hand the same number to a
    // new socket under the running operation). InvalidSocket when closed.
    SocketHandle Acquire();
    void Release();
    friend class SocketUse;
    // True, with ErrClosed kept as the last error, when the operation found
    // the socket closed.
    bool IsClosed(const SocketUse& use);
    // Makes an operation blocked on the handle in the owner thread fail at
    // once; called by Close() with useLock_ held.
    void Interrupt(SocketHandle handle);
    // Readies what Interrupt needs for a newly adopted handle; called with
    // useLock_ held.
    void ArmInterrupt();
    // The host's words for a system error code.
    static std::string HostErrorText(int error);

    void Adopt(SocketHandle handle);  // installs a fresh system socket
    void ApplyLinger(SocketHandle handle);
    // Creates the system socket (IPv4 TCP) when there is none; false, with
    // the error kept, when it cannot be created.
    bool EnsureSystemSocket(bool reuseAddress);
    bool WaitReadable(SocketHandle handle, std::int64_t deadlineMs);  // sets lastError_ on false
    // Appends received bytes. A `blockMs` other than 0 first waits inside the
    // receive call for up to that long (negative: without a limit).
    bool Fill(SocketHandle handle, std::int64_t deadlineMs, int blockMs);
    // The system's receive time limit (-1: none); false when it cannot be set.
    bool SetReceiveTimeout(SocketHandle handle, int timeoutMs);

    std::atomic<SocketHandle> handle_{InvalidSocket};
    std::mutex useLock_;  // guards users_, closeLater_ and closeEvent_
    int users_ = 0;
    SocketHandle closeLater_ = InvalidSocket;
    // Where closing a socket does not end a wait on it (Windows): the event
    // that Close() sets, which every wait watches too. Unused elsewhere.
    std::intptr_t closeEvent_ = 0;

    int lastError_ = 0;
    bool bound_ = false;
    bool lingerSet_ = false, lingerOn_ = false;
    int lingerSeconds_ = 0;
    LineBuffer input_;
    int receiveTimeoutMs_ = -1;  // the system's receive limit as last set
    int sendTimeoutMs_ = -1;
    std::string localAddress_, peerAddress_;
    int localPort_ = 0, peerPort_ = 0;
};

}  // namespace platform
