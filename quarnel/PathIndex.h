#pragma once
// The in-memory index: a tree of the files and folders below the roots. Every
// folder keeps its entries sorted by name (byte order), so walking the tree
// gives a stable order without sorting results. Names live in one shared
// buffer, each followed by its case-folded copy; an entry costs 20 bytes plus
// twice its name.
//
// Not thread-safe: the owner guards it (SharedIndex).

#include <cstddef>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

class PathIndex {
public:
    using NodeId = std::uint32_t;
    static constexpr NodeId kNone = 0xFFFFFFFFu;

    // Adds a root folder (an absolute, normalised path). Roots are kept sorted.
    NodeId AddRoot(const std::string& path);
    const std::vector<NodeId>& Roots() const { return roots_; }

    // The entry of that name in a folder, added when missing. An existing
    // entry of the other kind is replaced (with its subtree).
    NodeId AddChild(NodeId folder, std::string_view name, bool isFolder);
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

    // The entry for an absolute path; kNone when it is not indexed.
    NodeId FindPath(std::string_view path) const;
    std::string PathOf(NodeId node) const;

    bool IsFolder(NodeId node) const { return nodes_[node].dirSlot != kNone; }
    bool IsLive(NodeId node) const { return node < nodes_.size() && (nodes_[node].flags & kLive); }
    std::string_view Name(NodeId node) const {
        return {names_.data() + nodes_[node].nameOffset, nodes_[node].nameLength};
    }
    // The name with its letters folded to lower case (see Fold.h), kept so
    // that searches ignoring case need not fold names again.
    std::string_view FoldedName(NodeId node) const {
        return {names_.data() + nodes_[node].nameOffset + nodes_[node].nameLength, nodes_[node].nameLength};
    }
    // CharMask of the folded name: lets a search skip names that lack a
    // character of the word without looking at them.
    std::uint32_t NameMask(NodeId node) const { return nodes_[node].mask; }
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

private:
    enum : std::uint8_t { kLive = 1 };
    struct Node {
        std::uint32_t parent;
        std::uint32_t nameOffset;
        std::uint16_t nameLength;
        std::uint8_t flags;
        std::uint8_t unused;
        std::uint32_t dirSlot;  // kNone for files
        std::uint32_t mask;     // CharMask of the folded name
    };
    struct Dir {
        std::vector<NodeId> children;
        int watch = -1;
    };

    NodeId NewNode(NodeId parent, std::string_view name, bool isFolder);
    std::size_t LowerBound(const std::vector<NodeId>& children, std::string_view name) const;
    void Unlink(NodeId node);  // takes an entry out of its folder's list
    void StoreName(Node& node, std::string_view name);
    void CompactNames();

    std::vector<Node> nodes_;
    std::vector<Dir> dirs_;
    std::string names_;
    std::vector<NodeId> freeNodes_;
    std::vector<std::uint32_t> freeDirs_;
    std::vector<NodeId> roots_;
    std::size_t count_ = 0;
    std::size_t wastedNames_ = 0;
};

// The index with its lock: queries read under a shared lock, the watcher
// changes it under an exclusive one.
struct SharedIndex {
    std::shared_mutex mutex;
    PathIndex index;
};

// --- templates --------------------------------------------------------------

template <class F>
void PathIndex::Remove(NodeId node, F&& onFolderRemoved) {
    if (!IsLive(node)) return;
    Unlink(node);
    std::vector<NodeId> pending{node};
    while (!pending.empty()) {
        NodeId n = pending.back();
        pending.pop_back();
        Node& entry = nodes_[n];
        if (entry.dirSlot != kNone) {
            Dir& dir = dirs_[entry.dirSlot];
            if (dir.watch >= 0) onFolderRemoved(n, dir.watch);
            pending.insert(pending.end(), dir.children.begin(), dir.children.end());
            std::vector<NodeId>().swap(dir.children);
            dir.watch = -1;
            freeDirs_.push_back(entry.dirSlot);
            entry.dirSlot = kNone;
        }
        wastedNames_ += 2u * entry.nameLength;
        entry.flags = 0;
        entry.nameLength = 0;
        freeNodes_.push_back(n);
        if (entry.parent != kNone || n != node) --count_;
    }
    if (wastedNames_ > (1u << 20) && wastedNames_ > names_.size() / 2) CompactNames();
}

template <class F>
void PathIndex::Move(NodeId node, NodeId folder, std::string_view name, F&& onFolderRemoved) {
    if (!IsLive(node) || !IsLive(folder) || !IsFolder(folder)) return;
    // A folder cannot move into itself or below itself.
    for (NodeId up = folder; up != kNone; up = nodes_[up].parent)
        if (up == node) return;
    NodeId existing = FindChild(folder, name);
    if (existing == node) return;
    if (existing != kNone) Remove(existing, onFolderRemoved);
    Unlink(node);
    nodes_[node].parent = folder;
    wastedNames_ += 2u * nodes_[node].nameLength;
    StoreName(nodes_[node], name);
    std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(LowerBound(children, name)), node);
}

}  // namespace quarnel
