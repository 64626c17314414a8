#include "platform/ChangeNotice.h"

#include <sys/inotify.h>
#include <unistd.h>
#include <cerrno>

namespace platform {

namespace {

// Everything that can change what a path in the folder leads to, or what the
// file there holds.
constexpr std::uint32_t ChangeMask = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE | IN_MOVED_FROM |
                                     IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

ChangeNotice::ChangeNotice() {
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd >= 0) handle_ = fd;
}

ChangeNotice::~ChangeNotice() {
    if (handle_ != InvalidSocket) ::close(static_cast<int>(handle_));
}

SocketHandle ChangeNotice::Handle() const {
    return handle_;
}

bool ChangeNotice::Watch(const std::string& folder) {
    if (handle_ == InvalidSocket) return false;
    return ::inotify_add_watch(static_cast<int>(handle_), folder.c_str(), ChangeMask) >= 0;
}

bool ChangeNotice::Drain() {
    if (handle_ == InvalidSocket) return false;
    bool watchesMoved = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(static_cast<int>(handle_), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return watchesMoved;  // empty (EAGAIN), or a failure a next read would repeat
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if (event->mask & (IN_IGNORED | IN_MOVE_SELF | IN_DELETE_SELF | IN_Q_OVERFLOW)) watchesMoved = true;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
}

}  // namespace platform
