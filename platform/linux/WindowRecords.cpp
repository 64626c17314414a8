/*
 * Finds, reads and clears away the files by which bus windows are known. Reading starts with a
 * lock probe, and the text is parsed only when that probe is refused, because the refusal is the
 * sign of a living owner. Removal takes the folder lock and then probes every candidate again, so
 * it does not rely on what a caller saw earlier without the lock.
 */
#include "platform/linux/WindowRecords.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/linux/BusIo.h"

namespace platform::bus {

std::string SocketPath(const std::string& dir, WindowHandle h) {
    return dir + "/" + std::to_string(h) + ".sock";
}
std::string RecordPath(const std::string& dir, WindowHandle h) {
    return dir + "/" + std::to_string(h) + ".win";
}

std::optional<WindowRecord> ReadRecord(const std::string& dir, WindowHandle h, bool* stale) {
    if (stale) *stale = false;
    if (h == 0) return std::nullopt;
    Fd fd(::open(RecordPath(dir, h).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    if (!fd) return std::nullopt;
    // A shared request lets several readers probe at once without one taking another for the
    // owner; only an exclusive lock refuses it.
    if (::flock(fd.Get(), LOCK_SH | LOCK_NB) == 0) {
        ::flock(fd.Get(), LOCK_UN);
        if (stale) *stale = true;
        return std::nullopt;
    }
    // EWOULDBLOCK is the live case. Another error proves neither life nor death, so stale stays
    // false and the files are kept.
    if (errno != EWOULDBLOCK) return std::nullopt;
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd.Get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        // Caps the text at 1 MiB (1048576 bytes).
        if (text.size() > (1u << 20)) return std::nullopt;
    }
    return ParseWindowRecord(text);
}

bool WriteAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// The lock lasts while the returned descriptor stays open, so the caller has to keep the Fd until
// its work is done.
Fd LockFolder(const std::string& dir) {
    Fd fd(::open((dir + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) throw EWindowError("cannot open " + dir + "/.lock: " + ErrorText(errno));
    while (::flock(fd.Get(), LOCK_EX) != 0) {
        if (errno != EINTR) throw EWindowError("cannot lock " + dir + "/.lock: " + ErrorText(errno));
    }
    return fd;
}

void RemoveDeadWindows(const std::string& dir, const std::vector<WindowHandle>& candidates) {
    try {
        Fd lock = LockFolder(dir);
        for (WindowHandle h : candidates) {
            bool stale = false;
            // The handle may have been freed and taken by a new window since the candidates were
            // gathered; under the lock the answer holds until the unlinks.
            ReadRecord(dir, h, &stale);
            if (!stale) continue;
            ::unlink(RecordPath(dir, h).c_str());
            ::unlink(SocketPath(dir, h).c_str());
        }
    } catch (const EWindowError&) {
        // Dead windows stay; lookups keep skipping them.
    }
}

}  // namespace platform::bus
