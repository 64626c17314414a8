// epoll backend of the event poller, level-triggered, with an eventfd that
// Wake() writes to.
//
// epoll hands back one 64-bit word per event. The caller's tokens may take
// any value, so the word is the descriptor and the tokens live in a table by
// descriptor number (numbers stay small: the lowest free one is always
// taken); the wake descriptor then needs no reserved token.

#include "platform/EventPoller.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "platform/linux/Fd.h"

namespace platform {

namespace {

struct Registration {
    bool registered = false;
    bool exclusive = false;
    std::uint64_t token = 0;
};

std::uint32_t EpollEvents(unsigned interest) {
    std::uint32_t events = 0;
    if (interest & PollRead) events |= EPOLLIN;
    if (interest & PollWrite) events |= EPOLLOUT;
    return events;
}

}  // namespace

struct EventPoller::State {
    Fd epoll;
    Fd wake;
    // Set by the first Wake() until Wait() takes it, so that a burst of
    // wakes costs one system call.
    std::atomic<bool> wakePending{false};
    std::vector<Registration> registrations;  // by descriptor number
    std::vector<epoll_event> ready;

    Registration* Find(SocketHandle socket) {
        if (socket < 0 || static_cast<std::size_t>(socket) >= registrations.size()) return nullptr;
        Registration& entry = registrations[static_cast<std::size_t>(socket)];
        return entry.registered ? &entry : nullptr;
    }
    bool Control(int operation, int fd, std::uint32_t events) {
        epoll_event event{};
        event.events = events;
        event.data.fd = fd;
        return ::epoll_ctl(epoll.Get(), operation, fd, &event) == 0;
    }
};

EventPoller::EventPoller() : state_(std::make_unique<State>()) {
    state_->epoll.Reset(::epoll_create1(EPOLL_CLOEXEC));
    state_->wake.Reset(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
    if (!state_->epoll || !state_->wake || !state_->Control(EPOLL_CTL_ADD, state_->wake.Get(), EPOLLIN)) {
        state_->epoll.Reset();
        state_->wake.Reset();
    }
}

EventPoller::~EventPoller() = default;

bool EventPoller::Valid() const {
    return static_cast<bool>(state_->epoll);
}

bool EventPoller::Add(SocketHandle socket, unsigned interest, std::uint64_t token, bool exclusive) {
    // epoll itself refuses a socket it has already (EEXIST); one closed without
    // Remove has left it, and its number may come back with a new socket.
    if (!Valid() || socket < 0 || socket == state_->wake.Get()) return false;
    const int fd = static_cast<int>(socket);
    const std::uint32_t wanted = EpollEvents(interest);
    bool added = false;
    if (exclusive) {
        added = state_->Control(EPOLL_CTL_ADD, fd, wanted | EPOLLEXCLUSIVE);
        // A kernel without the flag refuses it: every poller then wakes,
        // which costs time but loses nothing.
        if (!added && errno != EINVAL) return false;
        exclusive = added;
    }
    if (!added && !state_->Control(EPOLL_CTL_ADD, fd, wanted)) return false;
    if (static_cast<std::size_t>(fd) >= state_->registrations.size())
        state_->registrations.resize(
            std::max<std::size_t>(static_cast<std::size_t>(fd) + 1, state_->registrations.size() * 2));
    state_->registrations[static_cast<std::size_t>(fd)] = Registration{true, exclusive, token};
    return true;
}

bool EventPoller::Modify(SocketHandle socket, unsigned interest, std::uint64_t token) {
    Registration* entry = state_->Find(socket);
    if (entry == nullptr) return false;
    const int fd = static_cast<int>(socket);
    if (entry->exclusive) {
        // The system modifies no exclusive registration: it is made anew.
        if (!state_->Control(EPOLL_CTL_DEL, fd, 0)) return false;
        if (!state_->Control(EPOLL_CTL_ADD, fd, EpollEvents(interest) | EPOLLEXCLUSIVE)) {
            *entry = Registration{};
            return false;
        }
    } else if (!state_->Control(EPOLL_CTL_MOD, fd, EpollEvents(interest))) {
        return false;
    }
    entry->token = token;
    return true;
}

void EventPoller::Remove(SocketHandle socket) {
    Registration* entry = state_->Find(socket);
    if (entry == nullptr) return;
    state_->Control(EPOLL_CTL_DEL, static_cast<int>(socket), 0);
    *entry = Registration{};
}

void EventPoller::Forget(SocketHandle socket) {
    // Sockets are made close-on-exec, so the close is the last one of the
    // open file and ends its registration. Were a child to hold it for a
    // moment, its events carry a token no source has any more.
    if (Registration* entry = state_->Find(socket)) *entry = Registration{};
}

void EventPoller::Wait(std::vector<PollEvent>& events, int timeoutMs, std::size_t maxEvents) {
    events.clear();
    if (!Valid()) return;
    const std::size_t limit = std::clamp<std::size_t>(maxEvents, 1, 65536);
    // One more than asked for, as the wake descriptor may take a place. What
    // does not fit stays ready and comes with a later call.
    const std::size_t room = limit + 1;
    state_->ready.resize(room);
    const int count =
        ::epoll_wait(state_->epoll.Get(), state_->ready.data(), static_cast<int>(room), timeoutMs < 0 ? -1 : timeoutMs);
    for (int i = 0; i < count; ++i) {
        const epoll_event& event = state_->ready[static_cast<std::size_t>(i)];
        if (event.data.fd == state_->wake.Get()) {
            // Drained first, then taken: a Wake() before the flag clears finds
            // it set and writes nothing, and what it announced is posted
            // already, for the caller to find after this wait. Cleared first,
            // a Wake() in between would write a count the drain then takes,
            // leaving the flag set over an empty counter, and every later
            // Wake() would write nothing.
            std::uint64_t counter = 0;
            [[maybe_unused]] const ssize_t ignored = ::read(state_->wake.Get(), &counter, sizeof counter);
            state_->wakePending.store(false);
            continue;
        }
        const Registration* entry = state_->Find(event.data.fd);
        if (entry == nullptr || events.size() == limit) continue;
        PollEvent out;
        out.token = entry->token;
        out.readable = (event.events & EPOLLIN) != 0;
        out.writable = (event.events & EPOLLOUT) != 0;
        out.failed = (event.events & (EPOLLERR | EPOLLHUP)) != 0;
        events.push_back(out);
    }
}

void EventPoller::Wake() {
    if (!Valid() || state_->wakePending.exchange(true)) return;
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(state_->wake.Get(), &one, sizeof one);
}

}  // namespace platform
