#include "quarnel/IndexWatcher.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

namespace quarnel {

namespace {

constexpr std::uint32_t kMask =
    IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

std::string Join(const std::string& folder, const std::string& name) {
    return folder == "/" ? "/" + name : folder + "/" + name;
}

struct Entry {
    std::string name;
    bool isFolder;
};

struct FolderId {
    dev_t dev;
    ino_t ino;
    bool operator==(const FolderId& o) const { return dev == o.dev && ino == o.ino; }
};
struct FolderIdHash {
    std::size_t operator()(const FolderId& f) const { return std::hash<std::uint64_t>()(f.ino * 1000003u ^ f.dev); }
};

}  // namespace

IndexWatcher::IndexWatcher(SharedIndex& shared, std::vector<std::string> roots, std::vector<std::string> skip, Log log)
    : shared_(shared), roots_(std::move(roots)), skip_(skip.begin(), skip.end()), log_(std::move(log)) {
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

IndexWatcher::~IndexWatcher() {
    Stop();
    if (inotify_ >= 0) ::close(inotify_);
    if (wake_ >= 0) ::close(wake_);
}

void IndexWatcher::Start() {
    thread_ = std::thread([this] { Run(); });
}

void IndexWatcher::Stop() {
    stop_ = true;
    std::uint64_t one = 1;
    if (wake_ >= 0) {
        ssize_t ignored = ::write(wake_, &one, sizeof one);
        (void)ignored;
    }
    if (thread_.joinable()) thread_.join();
}

namespace {

// Folders still to scan, the next one last.
using PendingFolders = std::vector<std::pair<PathIndex::NodeId, std::string>>;

// The entries of a folder, sorted by name. False when it cannot be listed, or
// when this scan has listed it before (the same folder reached again).
bool ListFolder(const std::string& path, bool followLink, std::unordered_set<FolderId, FolderIdHash>& seen,
                std::vector<Entry>& entries) {
    int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !seen.insert(FolderId{info.st_dev, info.st_ino}).second) {
        ::close(fd);
        return false;
    }
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    entries.clear();
    while (dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.' && (e->d_name[1] == '\0' || (e->d_name[1] == '.' && e->d_name[2] == '\0'))) continue;
        bool isFolder = e->d_type == DT_DIR;
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isFolder = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entries.push_back(Entry{e->d_name, isFolder});
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return true;
}

// Adds a listed folder's entries, but the skipped ones, to the index; its
// folders join the pending ones, the first in name order last (scanned next).
void AddEntries(PathIndex& index, PathIndex::NodeId node, const std::string& path, const std::vector<Entry>& entries,
                const std::set<std::string>& skip, PendingFolders& pending) {
    if (!index.IsLive(node)) return;
    std::size_t firstFolder = pending.size();
    index.ReserveChildren(node, entries.size());
    for (const Entry& e : entries) {
        std::string childPath = Join(path, e.name);
        if (skip.count(childPath) != 0) continue;
        PathIndex::NodeId child = index.AddChild(node, e.name, e.isFolder);
        if (e.isFolder && child != PathIndex::kNone) pending.emplace_back(child, std::move(childPath));
    }
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstFolder), pending.end());
}

}  // namespace

std::unique_lock<std::shared_mutex> IndexWatcher::LockIndex(bool lockShared) {
    std::unique_lock<std::shared_mutex> guard(shared_.mutex, std::defer_lock);
    if (lockShared) guard.lock();
    return guard;
}

bool IndexWatcher::WatchFolder(PathIndex& index, bool lockShared, PathIndex::NodeId node, const std::string& path,
                               int inotifyFd, std::unordered_map<int, PathIndex::NodeId>& watches) {
    int watch = ::inotify_add_watch(inotifyFd, path.c_str(), kMask);
    if (watch >= 0) {
        auto [it, inserted] = watches.emplace(watch, node);
        if (!inserted && it->second != node) {
            PathIndex::NodeId other = it->second;
            if (index.IsLive(other) && index.IsFolder(other) && index.Watch(other) == watch) return false;
            it->second = node;
        }
        auto guard = LockIndex(lockShared);
        index.SetWatch(node, watch);
    } else if (errno == ENOSPC && !warnedLimit_) {
        warnedLimit_ = true;
        log_(true,
             "the inotify watch limit is reached: changes in some folders are seen only after a restart "
             "(raise fs.inotify.max_user_watches)");
    }
    return true;
}

void IndexWatcher::ScanTree(PathIndex& index, bool lockShared, PathIndex::NodeId top, const std::string& topPath,
                            int inotifyFd, std::unordered_map<int, PathIndex::NodeId>& watches, bool followTop) {
    std::unordered_set<FolderId, FolderIdHash> seen;
    PendingFolders pending{{top, topPath}};
    std::vector<Entry> entries;
    while (!pending.empty() && !stop_) {
        auto [node, path] = std::move(pending.back());
        pending.pop_back();
        // Watch first, then list: whatever appears in between is reported.
        if (!WatchFolder(index, lockShared, node, path, inotifyFd, watches)) continue;  // met twice
        if (!ListFolder(path, followTop && node == top, seen, entries)) continue;
        auto guard = LockIndex(lockShared);
        AddEntries(index, node, path, entries, skip_, pending);
    }
}

void IndexWatcher::BuildAll(PathIndex& index, bool lockShared, int inotifyFd,
                            std::unordered_map<int, PathIndex::NodeId>& watches) {
    for (const std::string& root : roots_) {
        PathIndex::NodeId node;
        {
            std::unique_lock<std::shared_mutex> guard(shared_.mutex, std::defer_lock);
            if (lockShared) guard.lock();
            node = index.AddRoot(root);
        }
        ScanTree(index, lockShared, node, root, inotifyFd, watches, true);
    }
}

void IndexWatcher::DropWatch(PathIndex::NodeId, int watch) {
    watches_.erase(watch);
    ::inotify_rm_watch(inotify_, watch);  // already gone for a deleted folder: harmless
}

void IndexWatcher::AddAndScan(PathIndex::NodeId folder, const std::string& name, bool isFolder) {
    std::string path = Join(shared_.index.PathOf(folder), name);
    if (Skipped(path)) return;
    PathIndex::NodeId child;
    {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        child = shared_.index.AddChild(folder, name, isFolder);
    }
    // A folder may arrive with contents (moved in, or filled before its watch existed).
    if (isFolder && child != PathIndex::kNone) ScanTree(shared_.index, true, child, path, inotify_, watches_, false);
}

void IndexWatcher::HandleEvents(const char* buffer, std::size_t length) {
    PathIndex& index = shared_.index;  // only this thread changes it; reads need no lock here
    std::unordered_map<std::uint32_t, PathIndex::NodeId> movedFrom;
    bool overflow = false;
    auto drop = [this](PathIndex::NodeId node, int watch) { DropWatch(node, watch); };
    for (std::size_t pos = 0; pos + sizeof(inotify_event) <= length;) {
        const auto* ev = reinterpret_cast<const inotify_event*>(buffer + pos);
        pos += sizeof(inotify_event) + ev->len;
        if (ev->mask & IN_Q_OVERFLOW) {
            overflow = true;
            continue;
        }
        auto it = watches_.find(ev->wd);
        if (it == watches_.end()) continue;
        PathIndex::NodeId folder = it->second;
        if (ev->mask & IN_IGNORED) {
            watches_.erase(it);
            std::unique_lock<std::shared_mutex> guard(shared_.mutex);
            if (index.IsLive(folder) && index.IsFolder(folder) && index.Watch(folder) == ev->wd)
                index.SetWatch(folder, -1);
            continue;
        }
        if (ev->len == 0 || !index.IsLive(folder)) continue;
        std::string name(ev->name, ::strnlen(ev->name, ev->len));
        bool isFolder = (ev->mask & IN_ISDIR) != 0;
        if (ev->mask & IN_MOVED_FROM) {
            PathIndex::NodeId node = index.FindChild(folder, name);
            if (node != PathIndex::kNone) movedFrom[ev->cookie] = node;
        } else if (ev->mask & IN_MOVED_TO) {
            auto from = movedFrom.find(ev->cookie);
            if (from != movedFrom.end() && index.IsLive(from->second) && !Skipped(Join(index.PathOf(folder), name))) {
                std::unique_lock<std::shared_mutex> guard(shared_.mutex);
                index.Move(from->second, folder, name, drop);
                movedFrom.erase(from);
            } else {
                AddAndScan(folder, name, isFolder);
            }
        } else if (ev->mask & IN_CREATE) {
            AddAndScan(folder, name, isFolder);
        } else if (ev->mask & IN_DELETE) {
            PathIndex::NodeId node = index.FindChild(folder, name);
            if (node != PathIndex::kNone) {
                std::unique_lock<std::shared_mutex> guard(shared_.mutex);
                index.Remove(node, drop);
            }
        }
    }
    // Moved out of the indexed folders: gone from the index.
    for (auto& [cookie, node] : movedFrom) {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        index.Remove(node, drop);
    }
    if (overflow) Rescan();
}

void IndexWatcher::Rescan() {
    log_(true, "the kernel's event queue overflowed: scanning everything again");
    int fresh = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fresh < 0) {
        log_(true, std::string("cannot watch for changes: ") + std::strerror(errno));
        return;
    }
    std::unordered_map<int, PathIndex::NodeId> watches;
    PathIndex index;
    BuildAll(index, false, fresh, watches);
    index.Trim();
    {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        shared_.index.Swap(index);
    }
    ::close(inotify_);
    inotify_ = fresh;
    watches_.swap(watches);
    ++rescans_;
}

void IndexWatcher::Run() {
    auto began = std::chrono::steady_clock::now();
    inotify_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_ < 0) log_(true, std::string("cannot watch for changes: ") + std::strerror(errno));
    BuildAll(shared_.index, true, inotify_, watches_);
    if (stop_) return;
    {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        shared_.index.Trim();
    }
    ready_ = true;
    {
        std::shared_lock<std::shared_mutex> guard(shared_.mutex);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char text[160];
        std::snprintf(text, sizeof text, "indexed %zu entries in %.1f s (%.1f MB)", shared_.index.Count(), seconds,
                      static_cast<double>(shared_.index.MemoryBytes()) / (1024.0 * 1024.0));
        log_(false, text);
    }
    if (inotify_ < 0) return;

    std::vector<char> buffer(256 * 1024);
    while (!stop_) {
        pollfd p[2] = {{inotify_, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(p, 2, -1) < 0 && errno != EINTR) break;
        if (stop_) break;
        if (!(p[0].revents & POLLIN)) continue;
        for (;;) {
            ssize_t n = ::read(inotify_, buffer.data(), buffer.size());
            if (n <= 0) break;
            HandleEvents(buffer.data(), static_cast<std::size_t>(n));
            if (stop_) break;
        }
    }
}

}  // namespace quarnel
