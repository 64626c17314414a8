#pragma once
// Builds the index from the roots and keeps it fresh: every folder gets a
// watch before it is listed, so nothing created meanwhile is missed; created,
// deleted and renamed entries, and new sizes and times of written ones, are
// applied as the system reports them; when
// the system loses changes, or tells only that a tree changed (Windows),
// everything is scanned again and swapped in when complete. Symbolic links
// are indexed as entries and never followed, and a folder met twice in one
// scan (a bind mount of an ancestor) is not listed again. Every batch of
// changes applied, and the end of the first scan and of reading the facts,
// counts one more generation of the shared index (SharedIndex::NoteChange).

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

#include "platform/FolderWatch.h"
#include "quarnel/PathIndex.h"

namespace quarnel {

class IndexWatcher {
public:
    // warning: something the user should hear of even in a quiet run.
    using Log = std::function<void(bool warning, const std::string& text)>;

    // roots: absolute, normalised folders; skip: folders left out of the
    // index; both as index paths (IndexPath.h: "/"-separated, UTF-8).
    IndexWatcher(SharedIndex& shared, std::vector<std::string> roots, std::vector<std::string> skip, Log log);
    ~IndexWatcher();
    IndexWatcher(const IndexWatcher&) = delete;
    IndexWatcher& operator=(const IndexWatcher&) = delete;

    // Starts the watcher thread (the first scan runs on it).
    void Start();
    void Stop();
    // The first scan has finished.
    bool Ready() const { return ready_.load(); }
    // Sizes and times are read too (some time after Ready()).
    bool FactsReady() const { return factsReady_.load(); }
    // How many full rescans the watcher has made after changes were lost.
    unsigned Rescans() const { return rescans_.load(); }

private:
    using Watches = std::unordered_map<int, PathIndex::NodeId>;
    void Run();
    void BuildAll(PathIndex& index, bool lockShared, platform::FolderWatch& watch, Watches& watches);
    void ScanTree(PathIndex& index, bool lockShared, PathIndex::NodeId top, const std::string& topPath,
                  platform::FolderWatch& watch, Watches& watches, bool followTop, bool facts);
    // Reads the sizes and times of every entry, which a full scan leaves out
    // so that the names are searchable sooner.
    void ReadAllFacts(PathIndex& index, bool lockShared);
    // Watches a folder met in a scan; false when its watch already stands for
    // another live folder (the same folder met twice).
    bool WatchFolder(PathIndex& index, bool lockShared, PathIndex::NodeId node, const std::string& path,
                     platform::FolderWatch& watch, Watches& watches);
    // The index's lock, taken only while others may read the index.
    std::unique_lock<std::shared_mutex> LockIndex(bool lockShared);
    void HandleChanges(const std::vector<platform::FolderChange>& changes);
    void AddAndScan(PathIndex::NodeId folder, const std::string& name, bool isFolder);
    // An entry was written to: its size and time are read again.
    void UpdateFacts(PathIndex::NodeId folder, const std::string& name);
    void DropWatch(PathIndex::NodeId node, int watch);
    // lost: changes were lost (a warning), rather than just not told.
    void Rescan(bool lost);
    bool Skipped(const std::string& path) const { return skip_.count(path) != 0; }

    SharedIndex& shared_;
    std::vector<std::string> roots_;
    std::set<std::string> skip_;
    Log log_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> factsReady_{false};
    std::atomic<unsigned> rescans_{0};
    platform::FolderWatch watch_;
    bool warnedLimit_ = false;
    Watches watches_;
};

}  // namespace quarnel
