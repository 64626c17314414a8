#include "platform/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

#include "platform/linux/StatFacts.h"

namespace platform {

namespace {

// Opens a regular file for reading: the descriptor, or -1 with the reason in
// `failure`.
int OpenRegular(const std::string& path, FileStream::Links links, struct stat& st, std::string& failure) {
    // Non-blocking, so that a FIFO cannot hang the caller.
    const int fd =
        ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | (links == FileStream::Links::Refuse ? O_NOFOLLOW : 0));
    if (fd < 0) {
        const int err = errno;
        failure = "Cannot open file \"" + path + "\". " + std::strerror(err);
        return -1;
    }
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        failure = "Cannot open file \"" + path + "\". Not a regular file";
        return -1;
    }
    // O_NONBLOCK stays: it has no effect on reading a regular file.
    return fd;
}

}  // namespace

FileStream::FileStream(const std::string& path, Links links) {
    struct stat st {};
    std::string failure;
    const int fd = OpenRegular(path, links, st, failure);
    if (fd < 0) throw EFOpenError(failure);
    handle_ = fd;
    facts_ = FileInfoOfStat(st);
}

std::unique_ptr<FileStream> FileStream::TryOpen(const std::string& path, Links links, std::string* failure) {
    struct stat st {};
    std::string reason;
    const int fd = OpenRegular(path, links, st, reason);
    if (fd < 0) {
        if (failure) *failure = std::move(reason);
        return nullptr;
    }
    return std::make_unique<FileStream>(Opened{fd, FileInfoOfStat(st)});
}

FileStream::~FileStream() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
}

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    for (;;) {
        ssize_t n = ::read(static_cast<int>(handle_), buffer, static_cast<std::size_t>(count));
        if (n >= 0) {
            position_ += n;
            return n;
        }
        if (errno != EINTR) return -1;
    }
}

std::int64_t FileStream::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const {
    if (count <= 0) return 0;
    for (;;) {
        const ssize_t n =
            ::pread(static_cast<int>(handle_), buffer, static_cast<std::size_t>(count), static_cast<off_t>(offset));
        if (n >= 0) return n;
        if (errno != EINTR) return -1;
    }
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    // The position is kept here as well (only this object moves the file
    // pointer), so asking where the stream stands costs no system call.
    if (origin == SeekOrigin::Current && offset == 0) return position_;
    const int whence = origin == SeekOrigin::Begin ? SEEK_SET : origin == SeekOrigin::Current ? SEEK_CUR : SEEK_END;
    const off_t r = ::lseek(static_cast<int>(handle_), static_cast<off_t>(offset), whence);
    if (r < 0) return -1;
    position_ = static_cast<std::int64_t>(r);
    return position_;
}

std::int64_t FileStream::Size() {
    // The length when the file was opened, which is what a response announces.
    return facts_.Size;
}

}  // namespace platform
