/*
 * Watches folders through inotify and hands their changes to a caller blocked in Wait. Add returns
 * the number that later marks the changes of that folder. Wake writes to an eventfd that Wait
 * polls beside inotify; the count is not read back, so from then on each Wait returns false.
 * TakeWatchesOf takes over another object's inotify descriptor with the watches on it, while the
 * eventfd stays.
 */
#include "platform/FolderWatch.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/linux/Fd.h"

namespace platform {
namespace {

// No flag asks for the folder's own deletion: the end of its watch, IN_IGNORED, arrives unasked.
constexpr std::uint32_t WatchMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_ATTRIB |
                                    IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

FolderChange::Kind KindOf(std::uint32_t mask) {
    if (mask & IN_Q_OVERFLOW) return FolderChange::Kind::Overflow;
    if (mask & IN_IGNORED) return FolderChange::Kind::WatchEnded;
    if (mask & IN_MOVED_FROM) return FolderChange::Kind::MovedFrom;
    if (mask & IN_MOVED_TO) return FolderChange::Kind::MovedTo;
    if (mask & IN_CREATE) return FolderChange::Kind::Created;
    if (mask & (IN_MODIFY | IN_ATTRIB)) return FolderChange::Kind::Modified;
    return FolderChange::Kind::Deleted;
}

void AppendChanges(const char* buffer, std::size_t length, std::vector<FolderChange>& changes) {
    for (std::size_t pos = 0; pos + sizeof(inotify_event) <= length;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + pos);
        // len counts the padding NULs too: for "a.txt" with a len of 16 the record takes 16 + 16 =
        // 32 bytes, and strnlen below keeps 5 characters.
        pos += sizeof(inotify_event) + event->len;
        FolderChange change;
        change.What = KindOf(event->mask);
        change.Watch = event->wd;
        change.Name.assign(event->name, ::strnlen(event->name, event->len));
        change.IsFolder = (event->mask & IN_ISDIR) != 0;
        change.Cookie = event->cookie;
        changes.push_back(std::move(change));
    }
}

}  // namespace

struct FolderWatch::State {
    Fd inotify;
    Fd wake;  // eventfd: Wake()
};

FolderWatch::FolderWatch() : state_(std::make_unique<State>()) {
    state_->inotify.Reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state_->inotify) error_ = std::strerror(errno);
    state_->wake.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

FolderWatch::~FolderWatch() = default;

int FolderWatch::Add(const std::string& folder) {
    const int watch = ::inotify_add_watch(state_->inotify.Get(), folder.c_str(), WatchMask);
    // ENOSPC tells that the limit on watches is reached; a successful Add leaves atLimit_ as it
    // was.
    if (watch < 0) atLimit_ = errno == ENOSPC;
    return watch;
}

void FolderWatch::Remove(int watch) {
    ::inotify_rm_watch(state_->inotify.Get(), watch);  // already gone for a deleted folder: harmless
}

bool FolderWatch::Wait(std::vector<FolderChange>& changes) {
    if (!state_->inotify) return false;
    for (;;) {
        // Built anew each round, so after an interrupted poll revents is zero and the loop waits
        // again.
        pollfd waits[2] = {{state_->inotify.Get(), POLLIN, 0}, {state_->wake.Get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0 && errno != EINTR) return false;
        if (waits[1].revents & POLLIN) return false;
        if (waits[0].revents & POLLIN) break;
    }
    char buffer[64 * 1024];
    // The descriptor is non-blocking, so a read of an empty queue fails and ends the loop. Changes
    // are added behind those already in the vector.
    for (;;) {
        const ssize_t got = ::read(state_->inotify.Get(), buffer, sizeof buffer);
        if (got <= 0) break;
        AppendChanges(buffer, static_cast<std::size_t>(got), changes);
    }
    return true;
}

void FolderWatch::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->wake.Get(), &one, sizeof one);
}

void FolderWatch::TakeWatchesOf(FolderWatch& fresh) {
    state_->inotify = std::move(fresh.state_->inotify);
    error_ = std::exchange(fresh.error_, std::string());
}

}  // namespace platform
