/*
 * Reads the entries of one folder, without descending, and tells its device and inode, which are
 * the same by whichever path it is reached. Both come from one descriptor, so they belong to the
 * same folder even if it is renamed meanwhile.
 */
#include "platform/FolderWalk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace platform {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

bool IsDotOrDotDot(const char* name) {
    return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

}  // namespace

bool ReadFolder(const std::string& folder, bool followLink, FolderIdentity& identity, std::vector<WalkEntry>& entries,
                bool facts) {
    entries.clear();
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        ::close(fd);
        return false;
    }
    identity = FolderIdentity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    // On success the stream owns the descriptor and closes it; only a failed fdopendir leaves it
    // to be closed by hand.
    std::unique_ptr<DIR, DirCloser> dir(::fdopendir(fd));
    if (!dir) {
        ::close(fd);
        return false;
    }
    while (dirent* e = ::readdir(dir.get())) {
        if (IsDotOrDotDot(e->d_name)) continue;
        WalkEntry entry{e->d_name, e->d_type == DT_DIR};
        // The listing tells no size or time (and on some file systems no type).
        struct stat st {};
        // Links are not followed, so a link to a folder is no folder here. An entry whose lookup
        // fails stays in the list with what the listing told.
        if ((facts || e->d_type == DT_UNKNOWN) &&
            ::fstatat(::dirfd(dir.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            entry.IsFolder = S_ISDIR(st.st_mode);
            entry.Size = entry.IsFolder ? 0 : static_cast<std::int64_t>(st.st_size);
            entry.Modified = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        }
        entries.push_back(std::move(entry));
    }
    return true;
}

}  // namespace platform
