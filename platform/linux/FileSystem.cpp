#include "platform/FileSystem.h"

#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return entries;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* ent = ::readdir(dir.get())) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        if (::fstatat(dirFd, ent->d_name, &st, 0) != 0 &&
            ::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;  // gone meanwhile
        FolderEntry entry;
        entry.Name = name;
        entry.IsDirectory = S_ISDIR(st.st_mode);
        entry.Size = static_cast<std::int64_t>(st.st_size);
        entry.LastWrite.Seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
        entry.LastWrite.Nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::string RealPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

bool IsInsideFolder(const std::string& path, const std::string& folder) {
    const std::string real = RealPath(path);
    const std::string base = RealPath(folder);
    if (real.empty() || base.empty()) return false;
    if (real == base) return true;
    if (base == "/") return true;
    return real.size() > base.size() && real.compare(0, base.size(), base) == 0 && real[base.size()] == '/';
}

}  // namespace platform
