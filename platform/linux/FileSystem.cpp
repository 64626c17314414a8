/*
 * Lists folders, looks up files, and makes or removes them, telling failure by the return value:
 * false, an empty result or nullopt. The two lookups confined to a folder share PlainFoldersBelow,
 * which goes through the path name by name and refuses links. PlainFileBelow gives up there, while
 * FindFileInside falls back to comparing resolved paths, so a link is accepted when its target
 * lies inside.
 */
#include "platform/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "platform/linux/StatFacts.h"

namespace platform {

namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

// A folder that cannot be opened gives an empty list, the same as an empty folder. Entries keep
// the order in which the system returns them.
std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.empty() ? "." : folder.c_str()));
    if (!dir) return entries;
    const int dirFd = ::dirfd(dir.get());
    while (const dirent* ent = ::readdir(dir.get())) {
        const std::string name = ent->d_name;
        if (name == "." || name == "..") continue;
        struct stat st {};
        // The first call follows a link, so a link to a folder counts as a folder; the second
        // describes the link itself when its target is missing.
        if (::fstatat(dirFd, ent->d_name, &st, 0) != 0 && ::fstatat(dirFd, ent->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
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

bool IsHiddenEntry(const std::string& path) {
    // "/srv/.git/" comes down to ".git". "/" keeps its slash here, then leaves an empty name,
    // which is not hidden; "." and ".." count as hidden.
    std::string_view name = path;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const std::size_t cut = name.rfind('/');
    name = name.substr(cut == std::string_view::npos ? 0 : cut + 1);
    return !name.empty() && name.front() == '.';
}

std::string RealPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : std::string();
}

namespace {

// True when `path` is `folder`, a "/" and a relative part made only of plain
// names (no ".", ".." or empty segment), and every folder on the way below
// `folder` is a real folder, not a symbolic link (one lstat each). The last
// name is left to the caller.
bool PlainFoldersBelow(const std::string& path, const std::string& folder) {
    std::string base = folder;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    if (base.empty() || path.size() <= base.size() + 1 || path.compare(0, base.size(), base) != 0 ||
        path[base.size()] != '/')
        return false;
    // With folder "/srv/www/" and path "/srv/www/a/b.txt", base has 8 characters and start is 9:
    // "a" is looked up as "/srv/www/a", then "b.txt" reaches the end and leaves the loop before
    // its lstat.
    std::size_t start = base.size() + 1;
    while (start < path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        const std::string_view name(path.data() + start, end - start);
        if (name.empty() || name == "." || name == "..") return false;
        if (end == path.size()) break;
        struct stat st {};
        if (::lstat(path.substr(0, end).c_str(), &st) != 0 || S_ISLNK(st.st_mode)) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

std::optional<PlainFileFacts> PlainFileBelow(const std::string& path, const std::string& folder) {
    if (path.find('\0') != std::string::npos || !PlainFoldersBelow(path, folder)) return std::nullopt;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    PlainFileFacts facts;
    facts.Info = FileInfoOfStat(st);
    facts.Device = static_cast<std::uint64_t>(st.st_dev);
    facts.Inode = static_cast<std::uint64_t>(st.st_ino);
    facts.Changed.Seconds = static_cast<std::int64_t>(st.st_ctim.tv_sec);
    facts.Changed.Nanoseconds = static_cast<std::int32_t>(st.st_ctim.tv_nsec);
    return facts;
}

// A result may come with `opened` left empty: for a folder, or a file reached through a link, only
// the facts are returned.
std::optional<FileInfo> FindFileInside(const std::string& path, const std::string& folder,
                                       std::unique_ptr<FileStream>* opened) {
    if (opened) opened->reset();
    if (path.find('\0') != std::string::npos) return std::nullopt;
    // Below plain folders, a last name that is no link lies inside without
    // resolving anything.
    if (PlainFoldersBelow(path, folder)) {
        if (opened) {
            // Opened without following a link: a plain regular file is found
            // and opened in one go. Anything else (a link, a folder, no
            // access) is looked at by name.
            if (auto file = FileStream::TryOpen(path, FileStream::Links::Refuse)) {
                const FileInfo info = file->Facts();
                *opened = std::move(file);
                return info;
            }
        }
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) return FileInfoOfStat(st);
    }
    auto info = FindFile(path);
    if (!info) return std::nullopt;
    // FindFile followed links, so where the target really lies must be settled before its facts
    // are given out.
    const std::string real = RealPath(path);
    const std::string base = RealPath(folder);
    if (real.empty() || base.empty()) return std::nullopt;
    // The slash test keeps neighbours out: with base "/srv/www", the path "/srv/www2/x" begins the
    // same but has "2" at index 8.
    const bool inside =
        real == base || base == "/" ||
        (real.size() > base.size() && real.compare(0, base.size(), base) == 0 && real[base.size()] == '/');
    if (!inside) return std::nullopt;
    return info;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    // The folder above first; a trailing separator names the same folder.
    const std::size_t end = path.find_last_not_of('/');
    // For "a/b/" end is 2 and cut is 1, so "a" is made first. A cut of 0, as in "/a", means the
    // root, which ends the recursion.
    const std::size_t cut = end == std::string::npos ? std::string::npos : path.rfind('/', end);
    if (cut != std::string::npos && cut > 0 && !MakeFolders(path.substr(0, cut))) return false;
    // Made meanwhile by someone else is as good.
    return ::mkdir(path.c_str(), 0777) == 0 ||
           (errno == EEXIST && ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode));
}

bool WriteNewFile(const std::string& path, const std::string& content, FileReaders readers) {
    const mode_t mode = readers == FileReaders::OwnerOnly ? 0600 : 0666;
    // O_EXCL fails on an existing name, even a dangling link, so nothing is overwritten and the
    // unlink below is reached only after a file was created here.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) return false;
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // The close stands first in the test so that it also runs after a short write; its own error
    // counts as a failed write.
    const bool ok = ::close(fd) == 0 && done == content.size();
    if (!ok) ::unlink(path.c_str());
    return ok;
}

// A file that is already missing counts as removed.
bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

// Null times mean "now" for both access and modification; a missing file is not created.
bool TouchFile(const std::string& path) {
    return ::utimensat(AT_FDCWD, path.c_str(), nullptr, 0) == 0;
}

}  // namespace platform
