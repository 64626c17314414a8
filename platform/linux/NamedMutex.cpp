#include "platform/NamedMutex.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// A folder that only this user can enter. Refused when it is not a folder, is
// owned by someone else or lets others in: a lock file there could be held or
// swapped by another user.
bool PrivateFolder(const std::string& path) {
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & 077) == 0;
}

}  // namespace

std::string MutexFolder() {
    std::string folder;
    const char* runtime = ::getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/') {
        folder = std::string(runtime) + "/vireon-mutex";
    } else {
        folder = "/tmp/vireon-mutex-" + std::to_string(::getuid());
    }
    return PrivateFolder(folder) ? folder : std::string();
}

NamedMutex::NamedMutex(const std::string& name) {
    std::string folder = MutexFolder();
    if (folder.empty() || name.empty()) return;
    // "/" cannot stand in a file name; any other byte of the name is kept.
    std::string file = name;
    for (char& c : file)
        if (c == '/') c = '_';
    if (file == "." || file == "..") file = "_" + file;
    int fd = ::open((folder + "/" + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    valid_ = true;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r != 0 && errno == EINTR);
    if (r != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            alreadyExisted_ = true;
        else
            valid_ = false;
        return;
    }
    // The file stays: removing it could let two processes lock two different
    // files of the same name.
    handle_ = fd;
}

NamedMutex::~NamedMutex() {
    Close();
}

void NamedMutex::Close() {
    if (handle_ != -1) {
        ::close(static_cast<int>(handle_));
        handle_ = -1;
    }
}

}  // namespace platform
