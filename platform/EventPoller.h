#pragma once
// Readiness of many non-blocking sockets for one event-loop thread: epoll on
// Linux, WSAPoll on Windows.
//
// The loop's thread makes every call but Wake(), which any thread may make to
// end a Wait early (after queueing work for the loop, say).

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/TcpSocket.h"  // SocketHandle, InvalidSocket

namespace platform {

// Readiness of sockets, level-triggered: one poller per event-loop thread.
enum PollInterest : unsigned { PollRead = 1, PollWrite = 2 };

struct PollEvent {
    std::uint64_t token = 0;  // what Add/Modify gave
    bool readable = false;    // data, a pending connection, or the peer's end: a read will not block
    bool writable = false;
    bool failed = false;  // error or hang-up: the next read/send tells which
};

class EventPoller {
public:
    EventPoller();  // check Valid()
    ~EventPoller();
    EventPoller(const EventPoller&) = delete;
    EventPoller& operator=(const EventPoller&) = delete;

    bool Valid() const;
    // interest: PollRead|PollWrite (0 allowed: registered, reports only failure/hang-up).
    // `exclusive` (only meaningful for a listening socket shared by several pollers): wake one poller
    // per connection where the host can (EPOLLEXCLUSIVE on Linux; ignored on Windows).
    // False when the socket is invalid or already registered, or the host refuses.
    bool Add(SocketHandle socket, unsigned interest, std::uint64_t token, bool exclusive = false);
    // False when the socket is not registered or the host refuses.
    bool Modify(SocketHandle socket, unsigned interest, std::uint64_t token);
    void Remove(SocketHandle socket);  // a socket that stays open, or before one is closed
    // For a socket closed right after, before the next Wait: where the host
    // ends a registration with the socket's close (epoll), only forgotten
    // here, which saves a system call per connection.
    void Forget(SocketHandle socket);
    // Waits up to timeoutMs (negative: forever) for readiness or Wake(); replaces `events` with what is
    // ready (empty on time-out or wake; a signal may end the wait early too). At most `maxEvents` per call
    // (0 counts as 1).
    void Wait(std::vector<PollEvent>& events, int timeoutMs, std::size_t maxEvents = 256);
    // From any thread: makes a Wait in progress (or the next one) return at once. Cheap when repeated.
    void Wake();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace platform
