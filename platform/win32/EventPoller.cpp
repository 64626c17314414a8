// WSAPoll backend of the event poller.
//
// The registered sockets sit in one array that WSAPoll takes as it is, with
// their tokens in a second one at the same places and an index by socket, so
// that removing one moves the last into its place instead of shifting the
// rest. Place 0 holds the read side of the wake: a UDP socket on the loopback
// interface that Wake() sends a byte to itself through, so a wait ends the
// way it ends for any other socket.

#include "platform/EventPoller.h"

#include <winsock2.h>
#include <ws2tcpip.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "platform/win32/Winsock.h"

namespace platform {

namespace {

class OwnedSocket {
public:
    OwnedSocket() = default;
    ~OwnedSocket() {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
    }
    OwnedSocket(const OwnedSocket&) = delete;
    OwnedSocket& operator=(const OwnedSocket&) = delete;
    SOCKET Get() const { return socket_; }
    SOCKET Release() { return std::exchange(socket_, INVALID_SOCKET); }
    void Reset(SOCKET socket = INVALID_SOCKET) {
        if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
        socket_ = socket;
    }

private:
    SOCKET socket_ = INVALID_SOCKET;
};

SHORT PollEvents(unsigned interest) {
    SHORT events = 0;
    if (interest & PollRead) events |= POLLRDNORM;
    if (interest & PollWrite) events |= POLLWRNORM;
    return events;
}

// A UDP socket on 127.0.0.1 connected to itself, non-blocking; none when the
// host refuses any step.
SOCKET MakeWakeSocket() {
    OwnedSocket wake;
    wake.Reset(::WSASocketW(AF_INET, SOCK_DGRAM, IPPROTO_UDP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    if (wake.Get() == INVALID_SOCKET) return INVALID_SOCKET;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int length = sizeof address;
    u_long nonBlocking = 1;
    if (::bind(wake.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(wake.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(wake.Get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::ioctlsocket(wake.Get(), FIONBIO, &nonBlocking) != 0)
        return INVALID_SOCKET;
    return wake.Release();
}

}  // namespace

struct EventPoller::State {
    OwnedSocket wake;
    // Set by the first Wake() until Wait() takes it, so that a burst of
    // wakes costs one send.
    std::atomic<bool> wakePending{false};
    // Add, Modify and Remove come from the loop's thread, as Wait does; the
    // lock keeps a table consistent while one of them changes it.
    std::mutex lock;
    std::vector<WSAPOLLFD> polled;  // [0]: the wake socket
    std::vector<std::uint64_t> tokens;
    std::unordered_map<SOCKET, std::size_t> places;
    // Where the next report starts among the sockets, so that with more ready
    // than one call reports, the later ones get their turn.
    std::size_t nextStart = 0;

    // Drained first, then taken: cleared first, a Wake() in between would
    // send a datagram the drain then takes, leaving the flag set over an
    // empty socket, and every later Wake() would send nothing.
    void DrainWake() {
        char bytes[64];
        while (::recv(wake.Get(), bytes, sizeof bytes, 0) > 0) {}
        wakePending.store(false);
    }
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) {
    if (!StartWinsock()) return;
    state_->wake.Reset(MakeWakeSocket());
    if (state_->wake.Get() == INVALID_SOCKET) return;
    WSAPOLLFD entry{};
    entry.fd = state_->wake.Get();
    entry.events = POLLRDNORM;
    state_->polled.push_back(entry);
    state_->tokens.push_back(0);
}

EventPoller::~EventPoller() = default;

bool EventPoller::Valid() const {
    return state_->wake.Get() != INVALID_SOCKET;
}

bool EventPoller::Add(SocketHandle socket, unsigned interest, std::uint64_t token, bool /*exclusive*/) {
    if (!Valid() || socket == InvalidSocket) return false;
    const auto s = static_cast<SOCKET>(socket);
    std::lock_guard<std::mutex> guard(state_->lock);
    if (!state_->places.emplace(s, state_->polled.size()).second) return false;
    WSAPOLLFD entry{};
    entry.fd = s;
    entry.events = PollEvents(interest);
    state_->polled.push_back(entry);
    state_->tokens.push_back(token);
    return true;
}

bool EventPoller::Modify(SocketHandle socket, unsigned interest, std::uint64_t token) {
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto found = state_->places.find(static_cast<SOCKET>(socket));
    if (found == state_->places.end()) return false;
    state_->polled[found->second].events = PollEvents(interest);
    state_->polled[found->second].revents = 0;
    state_->tokens[found->second] = token;
    return true;
}

void EventPoller::Forget(SocketHandle socket) {
    Remove(socket);  // WSAPoll's list is this object's own
}

void EventPoller::Remove(SocketHandle socket) {
    std::lock_guard<std::mutex> guard(state_->lock);
    const auto found = state_->places.find(static_cast<SOCKET>(socket));
    if (found == state_->places.end()) return;
    const std::size_t place = found->second;
    const std::size_t last = state_->polled.size() - 1;
    state_->places.erase(found);
    if (place != last) {
        state_->polled[place] = state_->polled[last];
        state_->tokens[place] = state_->tokens[last];
        state_->places[state_->polled[place].fd] = place;
    }
    state_->polled.pop_back();
    state_->tokens.pop_back();
}

void EventPoller::Wait(std::vector<PollEvent>& events, int timeoutMs, std::size_t maxEvents) {
    events.clear();
    if (!Valid()) return;
    const int ready =
        ::WSAPoll(state_->polled.data(), static_cast<ULONG>(state_->polled.size()), timeoutMs < 0 ? -1 : timeoutMs);
    if (ready <= 0) return;  // time-out, or a failure the next call meets again
    std::lock_guard<std::mutex> guard(state_->lock);
    if (state_->polled[0].revents != 0) state_->DrainWake();
    const std::size_t limit = std::max<std::size_t>(maxEvents, 1);
    const std::size_t count = state_->polled.size() - 1;
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t place = 1 + (state_->nextStart + step) % count;
        const SHORT got = state_->polled[place].revents;
        if (got == 0) continue;
        if (events.size() == limit) {
            state_->nextStart = place - 1;
            break;
        }
        PollEvent event;
        event.token = state_->tokens[place];
        // A peer's end comes as POLLHUP without POLLRDNORM: the read that
        // finds it must still be made.
        event.readable = (got & (POLLRDNORM | POLLHUP)) != 0;
        event.writable = (got & POLLWRNORM) != 0;
        event.failed = (got & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        events.push_back(event);
    }
}

void EventPoller::Wake() {
    if (!Valid() || state_->wakePending.exchange(true)) return;
    const char byte = 0;
    // A datagram that could not be sent wakes nobody: the flag must not stay
    // set without one on its way, or every later wake would be skipped.
    if (::send(state_->wake.Get(), &byte, 1, 0) != 1) state_->wakePending.store(false);
}

}  // namespace platform
