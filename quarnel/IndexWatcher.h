#pragma once
// Builds the index from the roots and keeps it fresh: every folder gets an
// inotify watch before it is listed, so nothing created meanwhile is missed;
// created, deleted and renamed entries are applied as the kernel reports them;
// when the kernel's event queue overflows, everything is scanned again.
// Symbolic links are indexed as entries and never followed, and a folder met
// twice in one scan (a bind mount of an ancestor) is not listed again.

#include <atomic>
#include <functional>
#include <mutex>
#include <set>
#include <shared_mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "quarnel/PathIndex.h"

namespace quarnel {

class IndexWatcher {
public:
    // warning: something the user should hear of even in a quiet run.
    using Log = std::function<void(bool warning, const std::string& text)>;

    // roots: absolute, normalised folders; skip: folders left out of the index.
    IndexWatcher(SharedIndex& shared, std::vector<std::string> roots, std::vector<std::string> skip, Log log);
    ~IndexWatcher();
    IndexWatcher(const IndexWatcher&) = delete;
    IndexWatcher& operator=(const IndexWatcher&) = delete;

    // Starts the watcher thread (the first scan runs on it).
    void Start();
    void Stop();
    // The first scan has finished.
    bool Ready() const { return ready_.load(); }
    // How many full rescans the watcher has made after an overflow.
    unsigned Rescans() const { return rescans_.load(); }

private:
    struct ScanState;
    void Run();
    void BuildAll(PathIndex& index, bool lockShared, int inotifyFd,
                  std::unordered_map<int, PathIndex::NodeId>& watches);
    void ScanTree(PathIndex& index, bool lockShared, PathIndex::NodeId top, const std::string& topPath, int inotifyFd,
                  std::unordered_map<int, PathIndex::NodeId>& watches, bool followTop);
    // Watches a folder met in a scan; false when its watch already stands for
    // another live folder (the same folder met twice).
    bool WatchFolder(PathIndex& index, bool lockShared, PathIndex::NodeId node, const std::string& path, int inotifyFd,
                     std::unordered_map<int, PathIndex::NodeId>& watches);
    // The index's lock, taken only while others may read the index.
    std::unique_lock<std::shared_mutex> LockIndex(bool lockShared);
    void HandleEvents(const char* buffer, std::size_t length);
    void AddAndScan(PathIndex::NodeId folder, const std::string& name, bool isFolder);
    void DropWatch(PathIndex::NodeId node, int watch);
    void Rescan();
    bool Skipped(const std::string& path) const { return skip_.count(path) != 0; }

    SharedIndex& shared_;
    std::vector<std::string> roots_;
    std::set<std::string> skip_;
    Log log_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<unsigned> rescans_{0};
    int inotify_ = -1;
    int wake_ = -1;  // eventfd: Stop
    bool warnedLimit_ = false;
    std::unordered_map<int, PathIndex::NodeId> watches_;
};

}  // namespace quarnel
