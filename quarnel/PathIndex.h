#pragma once
// The in-memory index: a tree of the files and folders below the roots. Every
// folder keeps its entries sorted by name (byte order), so walking the tree
// gives a stable order without sorting results. Names live in one shared
// buffer, each followed by its folded copy (Fold.h); every entry also has its
// size and last-write time. An entry costs 60 bytes (its record, size and
// time, its place in its folder's list and in the flat order, and its mask)
// plus its name twice.
//
// The index order (every entry after its folder, each folder's entries by
// name, root by root) is also kept flat, with each entry's CharMask beside
// it, so that a search can scan it without walking the tree. Every change of
// the tree makes the flat order stale until RefreshOrder().
//
// Not thread-safe: the owner guards it (SharedIndex).

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel {

// An entry's size in bytes and last-write time (seconds since 1970 UTC).
struct EntryFacts {
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
};

class PathIndex {
public:
    using NodeId = std::uint32_t;
    static constexpr NodeId NoNode = 0xFFFFFFFFu;

    // Adds a root folder (an absolute, normalised path). Roots are kept sorted.
    NodeId AddRoot(const std::string& path);
    const std::vector<NodeId>& Roots() const { return roots_; }

    using Facts = EntryFacts;

    // The entry of that name in a folder, added when missing. An existing
    // entry of the other kind is replaced (with its subtree). The facts are
    // set either way.
    NodeId AddChild(NodeId folder, std::string_view name, bool isFolder, Facts facts = {});
    NodeId FindChild(NodeId folder, std::string_view name) const;
    // Removes an entry and everything below it. Calls onFolderRemoved(id,
    // watch) for every removed folder that carries a watch.
    template <class F>
    void Remove(NodeId node, F&& onFolderRemoved);
    void Remove(NodeId node) {
        Remove(node, [](NodeId, int) {});
    }
    // Moves an entry (with its subtree) under another folder and/or name; an
    // entry already there under that name is removed first (its watches are
    // reported like Remove does).
    template <class F>
    void Move(NodeId node, NodeId folder, std::string_view name, F&& onFolderRemoved);

    // The entry for an absolute path; NoNode when it is not indexed.
    NodeId FindPath(std::string_view path) const;
    std::string PathOf(NodeId node) const;

    bool IsFolder(NodeId node) const { return nodes_[node].dirSlot != NoNode; }
    bool IsLive(NodeId node) const { return node < nodes_.size() && (nodes_[node].flags & Live); }
    std::string_view Name(NodeId node) const {
        return {names_.data() + nodes_[node].nameOffset, nodes_[node].nameLength};
    }
    // The name folded (see Fold.h), kept so that searches need not fold
    // names again.
    std::string_view FoldedName(NodeId node) const {
        return {names_.data() + nodes_[node].nameOffset + nodes_[node].nameLength, nodes_[node].foldedLength};
    }
    // The name is its own base form (Fold.h): a search that keeps case can
    // compare the name itself.
    bool NameIsBaseForm(NodeId node) const { return nodes_[node].flags & BaseIsName; }
    const Facts& FactsOf(NodeId node) const { return facts_[node]; }
    // Asks the processor to fetch an entry that is about to be read.
    void Prefetch(NodeId node) const { __builtin_prefetch(&nodes_[node]); }
    void SetFacts(NodeId node, Facts facts) { facts_[node] = facts; }
    // CharMask of the folded name: lets a search skip names that lack a
    // character of the word without looking at them.
    std::uint64_t NameMask(NodeId node) const {
        return (std::uint64_t{nodes_[node].pairMask} << 32) | nodes_[node].charMask;
    }
    NodeId Parent(NodeId node) const { return nodes_[node].parent; }
    // The entries of a folder, sorted by name.
    const std::vector<NodeId>& Children(NodeId folder) const { return dirs_[nodes_[folder].dirSlot].children; }

    // Makes room for that many more entries in a folder.
    void ReserveChildren(NodeId folder, std::size_t more) {
        std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
        children.reserve(children.size() + more);
    }
    // Gives back the spare room of the growing buffers.
    void Trim();

    // The change watch of a folder (-1 when none).
    int Watch(NodeId folder) const { return dirs_[nodes_[folder].dirSlot].watch; }
    void SetWatch(NodeId folder, int watch) { dirs_[nodes_[folder].dirSlot].watch = watch; }

    // Entries below the roots (the roots themselves not counted).
    std::size_t Count() const { return count_; }
    // Bytes held by the index's own structures.
    std::size_t MemoryBytes() const;

    void Swap(PathIndex& other) noexcept;

    // The flat index order; only valid while OrderFresh().
    bool OrderFresh() const { return orderFresh_; }
    void RefreshOrder();
    // Lays the names out in the index order, so that a scan of the order
    // reads them one after the other (after a full scan: it copies them all).
    void PackNames();
    const std::vector<NodeId>& Order() const { return order_; }
    // CharMask of the folded name of each entry of Order().
    const std::vector<std::uint64_t>& OrderMasks() const { return orderMasks_; }
    // Where a folder's entries (all below it) lie in Order(): [first, end).
    std::pair<std::uint32_t, std::uint32_t> OrderRange(NodeId folder) const {
        const Dir& dir = dirs_[nodes_[folder].dirSlot];
        return {dir.orderFirst, dir.orderEnd};
    }

private:
    enum : std::uint8_t { Live = 1, BaseIsName = 2 };
    struct Node {
        std::uint32_t parent;
        std::uint32_t nameOffset;
        std::uint16_t nameLength;
        std::uint16_t foldedLength;
        std::uint32_t dirSlot;   // NoNode for files
        std::uint32_t charMask;  // CharMask of the folded name: its two halves
        std::uint32_t pairMask;
        std::uint8_t flags;
    };
    struct Dir {
        std::vector<NodeId> children;
        int watch = -1;
        std::uint32_t orderFirst = 0, orderEnd = 0;
    };

    NodeId NewNode(NodeId parent, std::string_view name, bool isFolder);
    std::size_t LowerBound(const std::vector<NodeId>& children, std::string_view name) const;
    void Unlink(NodeId node);  // takes an entry out of its folder's list
    void StoreName(Node& node, std::string_view name);
    void CompactNames();
    // Copies the names of those entries, in that order, into a new buffer.
    void PackNamesOf(const std::vector<NodeId>& ids);

    std::vector<Node> nodes_;
    std::vector<Facts> facts_;  // by NodeId: apart, since searches rarely read them
    std::vector<Dir> dirs_;
    std::string names_;
    std::vector<NodeId> freeNodes_;
    std::vector<std::uint32_t> freeDirs_;
    std::vector<NodeId> roots_;
    std::size_t count_ = 0;
    std::size_t wastedNames_ = 0;
    std::vector<NodeId> order_;
    std::vector<std::uint64_t> orderMasks_;
    bool orderFresh_ = false;
};

// The places a change of the index touched, by index path: an entry added,
// removed, moved or rewritten, with all that is below it. `Everything` when
// they are not known (a rescan, or more than a reader can be told of).
struct ChangedPlaces {
    bool Everything = false;
    std::vector<std::string> Places;
};

// The index with its lock: queries read under a shared lock, the watcher
// changes it under an exclusive one. The watcher also counts what it has
// applied (the generation), so that others can wait for the index to change
// instead of asking it again and again, and says where (for one reader that
// follows the changes).
struct SharedIndex {
    std::shared_mutex mutex;
    PathIndex index;

    // Counts one more change and wakes those waiting for one.
    void NoteChange();
    // Says that changes touched these places, or places not known; the
    // following NoteChange counts them. A place is noted once the index
    // holds what changed there, so that a round that takes the note sees it.
    void NotePlaces(std::vector<std::string> paths);
    void NoteEverything();
    // The places noted since the last call.
    ChangedPlaces TakePlaces();
    std::uint64_t Generation() const;
    // Waits until the generation is no longer `seen`, `until` has passed, or
    // `done` returns true when WakeWaiters is called; gives the generation.
    std::uint64_t WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point until,
                                const std::function<bool()>& done);
    // Wakes every waiter to look at its `done` again (a waiter's own stop).
    void WakeWaiters();

private:
    mutable std::mutex changeMutex_;
    std::condition_variable changed_;
    std::uint64_t generation_ = 0;
    ChangedPlaces places_;
};

// --- templates --------------------------------------------------------------

template <class F>
void PathIndex::Remove(NodeId node, F&& onFolderRemoved) {
    if (!IsLive(node)) return;
    orderFresh_ = false;
    Unlink(node);
    std::vector<NodeId> pending{node};
    while (!pending.empty()) {
        NodeId n = pending.back();
        pending.pop_back();
        Node& entry = nodes_[n];
        if (entry.dirSlot != NoNode) {
            Dir& dir = dirs_[entry.dirSlot];
            if (dir.watch >= 0) onFolderRemoved(n, dir.watch);
            pending.insert(pending.end(), dir.children.begin(), dir.children.end());
            std::vector<NodeId>().swap(dir.children);
            dir.watch = -1;
            freeDirs_.push_back(entry.dirSlot);
            entry.dirSlot = NoNode;
        }
        wastedNames_ += std::size_t{entry.nameLength} + entry.foldedLength;
        entry.flags = 0;
        entry.nameLength = 0;
        entry.foldedLength = 0;
        freeNodes_.push_back(n);
        if (entry.parent != NoNode || n != node) --count_;
    }
    if (wastedNames_ > (1u << 20) && wastedNames_ > names_.size() / 2) CompactNames();
}

template <class F>
void PathIndex::Move(NodeId node, NodeId folder, std::string_view name, F&& onFolderRemoved) {
    if (!IsLive(node) || !IsLive(folder) || !IsFolder(folder)) return;
    // A folder cannot move into itself or below itself.
    for (NodeId up = folder; up != NoNode; up = nodes_[up].parent)
        if (up == node) return;
    NodeId existing = FindChild(folder, name);
    if (existing == node) return;
    if (existing != NoNode) Remove(existing, onFolderRemoved);
    orderFresh_ = false;
    Unlink(node);
    nodes_[node].parent = folder;
    wastedNames_ += std::size_t{nodes_[node].nameLength} + nodes_[node].foldedLength;
    StoreName(nodes_[node], name);
    std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(LowerBound(children, name)), node);
}

}  // namespace quarnel
