#include "platform/WholeFile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads an open regular file to its end; false on a read error or when it
// grows beyond maxSize.
bool ReadToEnd(int fd, std::size_t maxSize, std::string& content) {
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return true;
        content.append(buf, static_cast<std::size_t>(n));
        if (content.size() > maxSize) return false;
    }
}

// The file a write replaces: a symbolic link's target. Empty when a link
// cannot be resolved.
std::string ReplacementTarget(const std::string& path) {
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) != 0 || !S_ISLNK(lst.st_mode)) return path;
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

// A new, empty file beside `target`; -1 when none can be made.
int CreateTemporary(const std::string& target, bool closed, std::string& temp) {
    static std::atomic<unsigned> counter{0};
    std::size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = target.substr(prefix.size());
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = prefix + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) +
               "." + std::to_string(static_cast<unsigned long long>(stamp) % 1000000) + ".tmp";
        // An existing file's permissions are set after creation, so the
        // temporary file is never more open than the file it replaces.
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, closed ? 0600 : 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

bool WriteAll(int fd, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes a rename in the folder of `target` durable; a failure here loses nothing.
void SyncFolderOf(const std::string& target) {
    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string(".") : slash == 0 ? "/" : target.substr(0, slash);
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

}  // namespace

WholeFileRead ReadWholeFile(const std::string& path, std::size_t maxSize, std::string& content) {
    content.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? WholeFileRead::Missing : WholeFileRead::Unusable;
    WholeFileRead result = WholeFileRead::Unusable;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) <= maxSize) {
        try {
            content.reserve(static_cast<std::size_t>(st.st_size));
            if (ReadToEnd(fd, maxSize, content)) result = WholeFileRead::Ok;
        } catch (const std::bad_alloc&) {}
    }
    ::close(fd);
    if (result != WholeFileRead::Ok) content.clear();
    return result;
}

bool ReplaceWholeFile(const std::string& path, const std::string& content, FileReaders readers) {
    const std::string target = ReplacementTarget(path);
    if (target.empty()) return false;
    struct stat st {};
    const bool existing = ::stat(target.c_str(), &st) == 0;
    const bool ownerOnly = readers == FileReaders::OwnerOnly;

    std::string temp;
    int fd = CreateTemporary(target, existing || ownerOnly, temp);
    if (fd < 0) return false;
    bool ok = true;
    if (existing && !ownerOnly) {
        // Keeps the owner when we may (as root); otherwise the file becomes
        // ours, which is all an ordinary user can do.
        if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
            // not permitted: keep our own ownership
        }
        ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    }
    ok = ok && WriteAll(fd, content) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncFolderOf(target);
    return true;
}

}  // namespace platform
