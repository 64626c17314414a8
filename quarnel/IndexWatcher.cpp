/*
 * Keeps the shared index in step with the file system from one watcher thread. Run scans the
 * roots, publishes the names as ready, fills in sizes and times in a second pass, and then applies
 * batches of changes through HandleChanges until it is stopped. Since that thread is the index's
 * one writer, it reads without the lock and takes the exclusive lock just to write. The watches_
 * map leads from a watch number to its folder's node and must always match the index it was built
 * with, so Rescan builds a new index, watch and map privately and exchanges all three.
 */
#include "quarnel/IndexWatcher.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>

#include "platform/FileInfo.h"
#include "platform/FolderWalk.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

namespace {

// Index paths separate with "/" on every host; a root ("/", "C:/") ends with one.
std::string Join(const std::string& folder, const std::string& name) {
    // Without the test for a closing "/", the root "/" and "etc" would give "//etc", which would
    // miss an entry "/etc" in the skip set.
    return !folder.empty() && folder.back() == '/' ? folder + name : folder + "/" + name;
}

using SeenFolders = std::unordered_set<platform::FolderIdentity, platform::FolderIdentityHash>;

// The size and last-write time of an entry the system told of; zero when it
// is gone again.
PathIndex::Facts FactsOf(const std::string& path, bool isFolder) {
    // The index keeps UTF-8, so the path is turned back into the host's encoding before the system
    // is asked.
    const std::optional<platform::FileInfo> info = platform::FindFile(ToHostText(path));
    if (!info) return {};
    return {isFolder ? 0 : info->Size, info->LastWrite.Seconds};
}

}  // namespace

// Skipped folders are found by exact comparison with the paths Join builds, so an entry "/a/b/"
// with a closing slash would never match "/a/b". The roots themselves are not checked against this
// set.
IndexWatcher::IndexWatcher(SharedIndex& shared, std::vector<std::string> roots, std::vector<std::string> skip, Log log)
    : shared_(shared), roots_(std::move(roots)), skip_(skip.begin(), skip.end()), log_(std::move(log)) {}

IndexWatcher::~IndexWatcher() {
    // Destroying a joinable std::thread ends the program, so the thread is joined before any
    // member it uses goes away.
    Stop();
}

void IndexWatcher::Start() {
    // Call this once at most: assigning to a thread that is still joinable ends the program, and
    // stop_ is never reset, so a stopped watcher cannot be started again.
    thread_ = std::thread([this] { Run(); });
}

void IndexWatcher::Stop() {
    // The flag is set before the wake, so that the thread finds it set when its wait returns. The
    // joinable test lets the destructor call Stop again after an explicit one.
    stop_ = true;
    watch_.Wake();
    if (thread_.joinable()) thread_.join();
}

namespace {

// Folders still to scan, the next one last.
using PendingFolders = std::vector<std::pair<PathIndex::NodeId, std::string>>;

// Lists a folder of the index through the host's file calls, with the
// entries' names as the index keeps them.
bool ReadIndexFolder(const std::string& path, bool followLink, platform::FolderIdentity& identity,
                     std::vector<platform::WalkEntry>& entries, bool facts) {
    if (!platform::ReadFolder(ToHostText(path), followLink, identity, entries, facts)) return false;
    // Names are converted here, once, so that sorting, the skip set and FindChild all compare
    // UTF-8 with UTF-8.
    for (platform::WalkEntry& e : entries) e.Name = ToIndexText(std::move(e.Name));
    return true;
}

// The entries of a folder, sorted by name. False when it cannot be listed, or
// when this scan has listed it before (the same folder reached again).
bool ListFolder(const std::string& path, bool followLink, bool facts, SeenFolders& seen,
                std::vector<platform::WalkEntry>& entries) {
    platform::FolderIdentity identity;
    // The identity is filled in by the listing, so it is looked up in seen only after that
    // succeeded.
    if (!ReadIndexFolder(path, followLink, identity, entries, facts) || !seen.insert(identity).second) return false;
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
    return true;
}

// Adds a listed folder's entries, but the skipped ones, to the index; its
// folders join the pending ones, the first in name order last (scanned next).
void AddEntries(PathIndex& index, PathIndex::NodeId node, const std::string& path,
                const std::vector<platform::WalkEntry>& entries, const std::set<std::string>& skip,
                PendingFolders& pending) {
    if (!index.IsLive(node)) return;
    // Marks where this folder's own subfolders begin in pending, so that the reversal below leaves
    // the earlier ones in place.
    std::size_t firstFolder = pending.size();
    index.ReserveChildren(node, entries.size());
    for (const platform::WalkEntry& e : entries) {
        std::string childPath = Join(path, e.Name);
        // Leaving out a folder here leaves out all below it too, since it never becomes pending.
        if (skip.count(childPath) != 0) continue;
        PathIndex::NodeId child = index.AddChild(node, e.Name, e.IsFolder, {e.Size, e.Modified});
        if (e.IsFolder && child != PathIndex::NoNode) pending.emplace_back(child, std::move(childPath));
    }
    // Subfolders a, b, c are stored as c, b, a, so pop_back takes a first, and a's own subfolders
    // are scanned before b.
    std::reverse(pending.begin() + static_cast<std::ptrdiff_t>(firstFolder), pending.end());
}

}  // namespace

std::unique_lock<std::shared_mutex> IndexWatcher::LockIndex(bool lockShared) {
    // The guard comes back unlocked when lockShared is false, as in Rescan, whose index no other
    // thread can see yet. Callers must keep the guard in a variable for as long as they write.
    std::unique_lock<std::shared_mutex> guard(shared_.mutex, std::defer_lock);
    if (lockShared) guard.lock();
    return guard;
}

bool IndexWatcher::WatchFolder(PathIndex& index, bool lockShared, PathIndex::NodeId node, const std::string& path,
                               platform::FolderWatch& watch, Watches& watches) {
    const int number = watch.Add(ToHostText(path));
    if (number >= 0) {
        // The same number may come back for a folder that is already watched. If it stands for
        // node 12 and node 30 now gets it too, node 30 is a second way to the same folder as long
        // as node 12 is live and still holds the number; otherwise the entry is stale and node 30
        // takes it over.
        auto [it, inserted] = watches.emplace(number, node);
        if (!inserted && it->second != node) {
            PathIndex::NodeId other = it->second;
            if (index.IsLive(other) && index.IsFolder(other) && index.Watch(other) == number) return false;
            it->second = node;
        }
        auto guard = LockIndex(lockShared);
        index.SetWatch(node, number);
    } else if (watch.AtLimit() && !warnedLimit_) {
        warnedLimit_ = true;
        log_(true,
             "the system's limit of watched folders is reached: changes in some folders are seen only after a "
             "restart (on Linux raise fs.inotify.max_user_watches)");
    }
    // A folder that got no watch is still scanned, so its entries can be found all the same.
    return true;
}

void IndexWatcher::ScanTree(PathIndex& index, bool lockShared, PathIndex::NodeId top, const std::string& topPath,
                            platform::FolderWatch& watch, Watches& watches, bool followTop, bool facts) {
    // This set lasts for one call, while watches lasts across all roots and so also catches a
    // folder reached from two of them.
    SeenFolders seen;
    PendingFolders pending{{top, topPath}};
    std::vector<platform::WalkEntry> entries;
    while (!pending.empty() && !stop_) {
        // The pair is moved out rather than referred to, because AddEntries appends to pending and
        // may reallocate it while path is in use.
        auto [node, path] = std::move(pending.back());
        pending.pop_back();
        // Watch first, then list: whatever appears in between is reported.
        if (!WatchFolder(index, lockShared, node, path, watch, watches)) continue;  // met twice
        // Only the top itself may be followed as a link, and only when the caller asks for it, as
        // BuildAll does for roots.
        if (!ListFolder(path, followTop && node == top, facts, seen, entries)) continue;
        // The lock is taken after the listing, so searches do not wait for the disk.
        auto guard = LockIndex(lockShared);
        AddEntries(index, node, path, entries, skip_, pending);
    }
}

void IndexWatcher::BuildAll(PathIndex& index, bool lockShared, platform::FolderWatch& watch, Watches& watches) {
    for (const std::string& root : roots_) {
        PathIndex::NodeId node;
        {
            // This guard must be released before ScanTree, which locks the same mutex; a
            // std::shared_mutex must not be locked twice by one thread.
            std::unique_lock<std::shared_mutex> guard(shared_.mutex, std::defer_lock);
            if (lockShared) guard.lock();
            node = index.AddRoot(root);
        }
        ScanTree(index, lockShared, node, root, watch, watches, true, false);
    }
}

void IndexWatcher::ReadAllFacts(PathIndex& index, bool lockShared) {
    std::vector<PathIndex::NodeId> folders(index.Roots());
    std::vector<platform::WalkEntry> entries;
    while (!folders.empty() && !stop_) {
        const PathIndex::NodeId folder = folders.back();
        folders.pop_back();
        // Subfolders are queued before this folder is listed, so they are still visited when the
        // listing fails.
        for (PathIndex::NodeId child : index.Children(folder))
            if (index.IsFolder(child)) folders.push_back(child);
        platform::FolderIdentity identity;
        if (!ReadIndexFolder(index.PathOf(folder), false, identity, entries, true)) continue;
        auto guard = LockIndex(lockShared);
        for (const platform::WalkEntry& e : entries) {
            // Entries that are skipped, or that appeared after the scan, have no node and are
            // passed over.
            const PathIndex::NodeId child = index.FindChild(folder, e.Name);
            if (child != PathIndex::NoNode) index.SetFacts(child, {e.Size, e.Modified});
        }
    }
}

void IndexWatcher::DropWatch(PathIndex::NodeId, int watch) {
    // Passed to Move and Remove as their callback. Once the number is out of the map, changes
    // still queued for it are ignored by HandleChanges.
    watches_.erase(watch);
    watch_.Remove(watch);
}

// The facts are read before the lock is taken, and ScanTree runs after it is released because it
// locks for itself. That scan reads facts along with the names, as ReadAllFacts does not run again
// for a single new folder.
void IndexWatcher::AddAndScan(PathIndex::NodeId folder, const std::string& name, bool isFolder) {
    std::string path = Join(shared_.index.PathOf(folder), name);
    if (Skipped(path)) return;
    const PathIndex::Facts facts = FactsOf(path, isFolder);
    PathIndex::NodeId child;
    {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        child = shared_.index.AddChild(folder, name, isFolder, facts);
    }
    // A folder may arrive with contents (moved in, or filled before its watch existed).
    if (isFolder && child != PathIndex::NoNode)
        ScanTree(shared_.index, true, child, path, watch_, watches_, false, true);
}

void IndexWatcher::UpdateFacts(PathIndex::NodeId folder, const std::string& name) {
    const PathIndex::NodeId node = shared_.index.FindChild(folder, name);
    if (node == PathIndex::NoNode) return;
    const PathIndex::Facts facts = FactsOf(Join(shared_.index.PathOf(folder), name), shared_.index.IsFolder(node));
    std::unique_lock<std::shared_mutex> guard(shared_.mutex);
    shared_.index.SetFacts(node, facts);
}

void IndexWatcher::HandleChanges(const std::vector<platform::FolderChange>& changes) {
    using Kind = platform::FolderChange::Kind;
    PathIndex& index = shared_.index;  // only this thread changes it; reads need no lock here
    // Pairs the two halves of a rename by cookie within one batch. With a matching MovedTo the
    // node is moved as it is; any node left here after the loop is removed.
    std::unordered_map<std::uint32_t, PathIndex::NodeId> movedFrom;
    std::vector<std::string> places;
    bool lost = false, untold = false;
    auto drop = [this](PathIndex::NodeId node, int watch) { DropWatch(node, watch); };
    for (const platform::FolderChange& change : changes) {
        // These only set a flag, so the rest of the batch is still applied and one rescan at the
        // end serves however many there were.
        if (change.What == Kind::Overflow || change.What == Kind::Changed) {
            (change.What == Kind::Overflow ? lost : untold) = true;
            continue;
        }
        auto it = watches_.find(change.Watch);
        if (it == watches_.end()) continue;
        PathIndex::NodeId folder = it->second;
        if (change.What == Kind::WatchEnded) {
            watches_.erase(it);
            std::unique_lock<std::shared_mutex> guard(shared_.mutex);
            // The folder may have been given another watch since, so its number is cleared only if
            // it is still the one that ended.
            if (index.IsLive(folder) && index.IsFolder(folder) && index.Watch(folder) == change.Watch)
                index.SetWatch(folder, -1);
            continue;
        }
        if (change.Name.empty() || !index.IsLive(folder)) continue;
        const std::string name = ToIndexText(change.Name);
        // The reference stays valid for this pass only, as the next emplace_back may move the
        // strings.
        const std::string& place = places.emplace_back(Join(index.PathOf(folder), name));
        if (change.What == Kind::MovedFrom) {
            PathIndex::NodeId node = index.FindChild(folder, name);
            if (node != PathIndex::NoNode) movedFrom[change.Cookie] = node;
        } else if (change.What == Kind::MovedTo) {
            auto from = movedFrom.find(change.Cookie);
            // A move into a skipped place goes to the other branch, where AddAndScan returns at
            // once; the old node stays in movedFrom and is removed after the loop.
            if (from != movedFrom.end() && index.IsLive(from->second) && !Skipped(place)) {
                std::unique_lock<std::shared_mutex> guard(shared_.mutex);
                index.Move(from->second, folder, name, drop);
                movedFrom.erase(from);
            } else {
                AddAndScan(folder, name, change.IsFolder);
            }
        } else if (change.What == Kind::Created) {
            AddAndScan(folder, name, change.IsFolder);
        } else if (change.What == Kind::Modified) {
            UpdateFacts(folder, name);
        } else if (change.What == Kind::Deleted) {
            PathIndex::NodeId node = index.FindChild(folder, name);
            if (node != PathIndex::NoNode) {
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
    shared_.NotePlaces(std::move(places));
    if (lost || untold) Rescan(lost);
}

void IndexWatcher::Rescan(bool lost) {
    if (lost) log_(true, "the kernel's event queue overflowed: scanning everything again");
    platform::FolderWatch fresh;
    // When no new watch can be had, the present index and watch stay in use.
    if (!fresh.Error().empty()) {
        log_(true, "cannot watch for changes: " + fresh.Error());
        return;
    }
    Watches watches;
    PathIndex index;
    BuildAll(index, false, fresh, watches);
    ReadAllFacts(index, false);
    // A stop cuts the scan short, and a half-filled index must not replace the full one.
    if (stop_) return;
    index.Trim();
    index.PackNames();
    {
        // The lock covers just the swap, so searches go on in the old index during the whole scan.
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        shared_.index.Swap(index);
    }
    shared_.NoteEverything();
    // The new map holds numbers given out by fresh and nodes of the new index, so the watch and
    // the map are replaced together, before the next batch is handled.
    watch_.TakeWatchesOf(fresh);
    watches_.swap(watches);
    if (lost) ++rescans_;
}

void IndexWatcher::Run() {
    auto began = std::chrono::steady_clock::now();
    // An error here is only reported: the scan still runs and the index can be searched.
    if (!watch_.Error().empty()) log_(true, "cannot watch for changes: " + watch_.Error());
    BuildAll(shared_.index, true, watch_, watches_);
    if (stop_) return;
    {
        std::unique_lock<std::shared_mutex> guard(shared_.mutex);
        shared_.index.Trim();
        shared_.index.PackNames();
    }
    // Set only after trimming and packing, and never when a stop cut the scan short.
    ready_ = true;
    shared_.NoteEverything();
    shared_.NoteChange();
    {
        std::shared_lock<std::shared_mutex> guard(shared_.mutex);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        char text[160];
        std::snprintf(text, sizeof text, "indexed %zu entries in %.1f s (%.1f MB)", shared_.index.Count(), seconds,
                      static_cast<double>(shared_.index.MemoryBytes()) / (1024.0 * 1024.0));
        log_(false, text);
    }
    began = std::chrono::steady_clock::now();
    ReadAllFacts(shared_.index, true);
    if (stop_) return;
    factsReady_ = true;
    shared_.NoteEverything();
    shared_.NoteChange();
    {
        char text[80];
        std::snprintf(text, sizeof text, "read sizes and dates in %.1f s",
                      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count());
        log_(false, text);
    }
    std::vector<platform::FolderChange> changes;
    while (!stop_ && watch_.Wait(changes)) {
        // Stop wakes the wait, so the flag is checked again before the batch is handled.
        if (stop_) break;
        HandleChanges(changes);
        shared_.NoteChange();
        changes.clear();
    }
}

}  // namespace quarnel
