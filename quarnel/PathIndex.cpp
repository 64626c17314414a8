/*
 * Keeps a tree of named entries in flat arrays: an id selects a record and its facts, a folder's
 * record selects its child list, and both copies of a name sit in one shared buffer. An addition
 * takes a slot, stores the name and then links the id into its parent's sorted list. Adding,
 * removing or moving entries marks the flat order stale until it is rebuilt from the tree. The
 * change counter and the noted places have a mutex of their own, apart from the lock for the tree,
 * so waiting for a change does not hold up queries.
 */
#include "quarnel/PathIndex.h"

#include "quarnel/Fold.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace quarnel {

// Halves the range [low, high) until it is empty and gives the first position whose name is not
// less than the one sought, or children.size() when all are less; callers must still test for
// equality. With "a", "c", "e" and the name "d", mid 1 is less, so low becomes 2; mid 2 is not, so
// high becomes 2, and the result is 2.
std::size_t PathIndex::LowerBound(const std::vector<NodeId>& children, std::string_view name) const {
    std::size_t low = 0, high = children.size();
    while (low < high) {
        std::size_t mid = (low + high) / 2;
        if (Name(children[mid]) < name)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// The name must not be a view into names_: the append can move that buffer before FoldInto reads
// the name again.
void PathIndex::StoreName(Node& node, std::string_view name) {
    // A folded name is at most three times as long (one byte may become three).
    if (name.size() > 0xFFFF / 3) throw std::length_error("name too long for the index");
    // The name plus a folded copy of up to three times its size gives the factor 4. Offsets have
    // 32 bits, so a full buffer is packed first, and the call fails only if there is still no
    // room.
    if (names_.size() + 4 * name.size() > 0xFFFFFFFFu) CompactNames();
    if (names_.size() + 4 * name.size() > 0xFFFFFFFFu) throw std::length_error("index name buffer full");
    node.nameOffset = static_cast<std::uint32_t>(names_.size());
    node.nameLength = static_cast<std::uint16_t>(name.size());
    names_.append(name);
    FoldInto(name, names_);
    const std::string_view folded = std::string_view(names_).substr(node.nameOffset + name.size());
    node.foldedLength = static_cast<std::uint16_t>(folded.size());
    const std::uint64_t mask = CharMask(folded);
    // NameMask joins the two halves again. A single 64-bit field would raise the record's
    // alignment to 8 on common 64-bit platforms, and its size from 28 to 32 bytes.
    node.charMask = static_cast<std::uint32_t>(mask);
    node.pairMask = static_cast<std::uint32_t>(mask >> 32);
    // Move renames an existing record through here, so the bit must be cleared as well as set;
    // Live stays as it was.
    node.flags = static_cast<std::uint8_t>(IsBaseForm(name) ? node.flags | BaseIsName : node.flags & ~BaseIsName);
}

PathIndex::NodeId PathIndex::NewNode(NodeId parent, std::string_view name, bool isFolder) {
    NodeId id;
    if (!freeNodes_.empty()) {
        // The id freed last is reused first. An id kept after its entry was removed may therefore
        // name another entry, and IsLive cannot tell the difference.
        id = freeNodes_.back();
        freeNodes_.pop_back();
    } else {
        // Stops before an id could equal NoNode, which means "none" in parent and dirSlot.
        if (nodes_.size() >= NoNode - 1) throw std::length_error("index full");
        id = static_cast<NodeId>(nodes_.size());
        nodes_.resize(nodes_.size() + 1);
        facts_.resize(nodes_.size());
    }
    orderFresh_ = false;
    // Taken after the resize, which may move the records; nothing below grows nodes_.
    Node& node = nodes_[id];
    node.parent = parent;
    node.flags = Live;
    node.dirSlot = NoNode;
    facts_[id] = Facts{};
    StoreName(node, name);
    if (isFolder) {
        if (!freeDirs_.empty()) {
            node.dirSlot = freeDirs_.back();
            freeDirs_.pop_back();
            // Remove leaves the old order range in a freed slot, so the slot is reset here.
            dirs_[node.dirSlot] = Dir{};
        } else {
            node.dirSlot = static_cast<std::uint32_t>(dirs_.size());
            dirs_.emplace_back();
        }
    }
    return id;
}

PathIndex::NodeId PathIndex::AddRoot(const std::string& path) {
    for (NodeId r : roots_)
        if (Name(r) == path) return r;
    NodeId id = NewNode(NoNode, path, true);
    roots_.insert(
        std::lower_bound(roots_.begin(), roots_.end(), id, [this](NodeId a, NodeId b) { return Name(a) < Name(b); }),
        id);
    return id;
}

PathIndex::NodeId PathIndex::FindChild(NodeId folder, std::string_view name) const {
    if (!IsLive(folder) || !IsFolder(folder)) return NoNode;
    const std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
    std::size_t at = LowerBound(children, name);
    return at < children.size() && Name(children[at]) == name ? children[at] : NoNode;
}

PathIndex::NodeId PathIndex::AddChild(NodeId folder, std::string_view name, bool isFolder, Facts facts) {
    if (!IsLive(folder) || !IsFolder(folder)) return NoNode;
    {
        const std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
        std::size_t at = LowerBound(children, name);
        if (at < children.size() && Name(children[at]) == name) {
            NodeId existing = children[at];
            if (IsFolder(existing) == isFolder) {
                // The flat order stays fresh, since it holds ids and name masks but no facts.
                facts_[existing] = facts;
                return existing;
            }
            Remove(existing);
        }
    }
    NodeId id = NewNode(folder, name, isFolder);  // may reallocate nodes_ and dirs_
    facts_[id] = facts;
    // Fetched and searched anew: NewNode may have moved the list, and Remove may have shortened
    // it.
    std::vector<NodeId>& children = dirs_[nodes_[folder].dirSlot].children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(LowerBound(children, name)), id);
    ++count_;
    return id;
}

// Finds the entry by its current name and parent, so callers must unlink before they change or
// clear either. The record, its name and count_ are left to the caller.
void PathIndex::Unlink(NodeId node) {
    NodeId parent = nodes_[node].parent;
    if (parent == NoNode) {
        roots_.erase(std::remove(roots_.begin(), roots_.end(), node), roots_.end());
        return;
    }
    std::vector<NodeId>& children = dirs_[nodes_[parent].dirSlot].children;
    std::size_t at = LowerBound(children, Name(node));
    while (at < children.size() && children[at] != node) ++at;  // names are unique; guard anyway
    if (at < children.size()) children.erase(children.begin() + static_cast<std::ptrdiff_t>(at));
}

// Tries the roots in order and walks down one name at a time. With the root "/data",
// "/data/docs/a.txt" leaves "docs/a.txt" to look up, while "/database" is passed over because the
// character after the prefix is not a slash.
PathIndex::NodeId PathIndex::FindPath(std::string_view path) const {
    for (NodeId root : roots_) {
        std::string_view rootPath = Name(root);
        std::string_view rest;
        if (path == rootPath) return root;
        if (rootPath.back() == '/') {  // "/" or a drive's root
            if (path.size() <= rootPath.size() || path.compare(0, rootPath.size(), rootPath) != 0) continue;
            rest = path.substr(rootPath.size());
        } else {
            if (path.size() <= rootPath.size() || path.compare(0, rootPath.size(), rootPath) != 0 ||
                path[rootPath.size()] != '/')
                continue;
            rest = path.substr(rootPath.size() + 1);
        }
        NodeId node = root;
        while (!rest.empty() && node != NoNode) {
            std::size_t slash = rest.find('/');
            std::string_view part = rest.substr(0, slash);
            rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash + 1);
            // Doubled and trailing slashes are skipped, so "/data//docs/" finds the same entry as
            // "/data/docs".
            if (part.empty()) continue;
            node = FindChild(node, part);
        }
        // A miss below one root is not final: roots may be nested, and a later one may hold the
        // path.
        if (node != NoNode) return node;
    }
    return NoNode;
}

// Collects names up to the root, whose name is its full path, and joins them in reverse. No slash
// is added after a root that ends in one: "/" and "etc" give "/etc".
std::string PathIndex::PathOf(NodeId node) const {
    std::vector<std::string_view> parts;
    for (NodeId n = node; n != NoNode; n = nodes_[n].parent) parts.push_back(Name(n));
    std::string path;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!path.empty() && path.back() != '/') path += '/';
        path.append(*it);
    }
    return path;
}

void PathIndex::PackNames() {
    RefreshOrder();
    // The flat order leaves the roots out, so they are added here; otherwise their names would be
    // lost in the copy.
    std::vector<NodeId> ids(roots_);
    ids.insert(ids.end(), order_.begin(), order_.end());
    PackNamesOf(ids);
}

// Goes by id and not by the flat order, because it runs in the middle of edits, when that order is
// stale.
void PathIndex::CompactNames() {
    std::vector<NodeId> ids(nodes_.size());
    for (NodeId id = 0; id < ids.size(); ++id) ids[id] = id;
    PackNamesOf(ids);
}

// The list must hold every live entry exactly once. The name of one left out is dropped while its
// record keeps an old offset, and one listed twice would be read from the old buffer at its new
// offset.
void PathIndex::PackNamesOf(const std::vector<NodeId>& ids) {
    std::string packed;
    packed.reserve(names_.size() - std::min(wastedNames_, names_.size()));
    for (NodeId id : ids) {
        Node& node = nodes_[id];
        if (!(node.flags & Live)) continue;
        std::uint32_t offset = static_cast<std::uint32_t>(packed.size());
        packed.append(names_, node.nameOffset, std::size_t{node.nameLength} + node.foldedLength);
        node.nameOffset = offset;
    }
    // Views from Name and FoldedName taken before this point no longer hold.
    names_.swap(packed);
    names_.shrink_to_fit();
    wastedNames_ = 0;
}

std::size_t PathIndex::MemoryBytes() const {
    std::size_t bytes = nodes_.capacity() * sizeof(Node) + facts_.capacity() * sizeof(Facts) +
                        dirs_.capacity() * sizeof(Dir) + names_.capacity() + freeNodes_.capacity() * sizeof(NodeId) +
                        freeDirs_.capacity() * sizeof(std::uint32_t) + roots_.capacity() * sizeof(NodeId) +
                        order_.capacity() * sizeof(NodeId) + orderMasks_.capacity() * sizeof(std::uint64_t);
    for (const Dir& dir : dirs_) bytes += dir.children.capacity() * sizeof(NodeId);
    return bytes;
}

void PathIndex::Trim() {
    nodes_.shrink_to_fit();
    facts_.shrink_to_fit();
    dirs_.shrink_to_fit();
    names_.shrink_to_fit();
}

// Every field has to be exchanged, since ids, slots and offsets only make sense together; a new
// field belongs here too.
void PathIndex::Swap(PathIndex& other) noexcept {
    nodes_.swap(other.nodes_);
    facts_.swap(other.facts_);
    dirs_.swap(other.dirs_);
    names_.swap(other.names_);
    freeNodes_.swap(other.freeNodes_);
    freeDirs_.swap(other.freeDirs_);
    roots_.swap(other.roots_);
    std::swap(count_, other.count_);
    std::swap(wastedNames_, other.wastedNames_);
    order_.swap(other.order_);
    orderMasks_.swap(other.orderMasks_);
    std::swap(orderFresh_, other.orderFresh_);
}

// Walks depth first with its own stack, so deep trees do not use up the call stack. If a root
// holds folder "a" (with "x" and "y") and file "b", the order is a, x, y, b; the root's range is
// [0, 4) and that of "a" is [1, 3), without "a" itself. An empty folder gets an empty range.
void PathIndex::RefreshOrder() {
    if (orderFresh_) return;
    order_.clear();
    order_.reserve(count_);
    // Each folder on the stack with the next of its entries to lay out.
    std::vector<std::pair<NodeId, std::size_t>> stack;
    for (NodeId root : roots_) {
        dirs_[nodes_[root].dirSlot].orderFirst = static_cast<std::uint32_t>(order_.size());
        stack.assign(1, {root, 0});
        while (!stack.empty()) {
            auto& [folder, next] = stack.back();
            Dir& dir = dirs_[nodes_[folder].dirSlot];
            if (next == dir.children.size()) {
                dir.orderEnd = static_cast<std::uint32_t>(order_.size());
                stack.pop_back();
                continue;
            }
            // Advances the position kept on the stack before the push below can move it, so the
            // walk resumes at the next entry.
            const NodeId child = dir.children[next++];
            order_.push_back(child);
            if (IsFolder(child)) {
                dirs_[nodes_[child].dirSlot].orderFirst = static_cast<std::uint32_t>(order_.size());
                stack.emplace_back(child, 0);  // dir and the binding above are not used after this
            }
        }
    }
    orderMasks_.resize(order_.size());
    for (std::size_t i = 0; i < order_.size(); ++i) orderMasks_[i] = NameMask(order_[i]);
    // Set last, so that a failed allocation above leaves the order marked stale.
    orderFresh_ = true;
}

namespace {
// Beyond this many places a reader is told "everything": the list stays
// small when no reader takes it, and a reader gains nothing from a longer one.
constexpr std::size_t MostPlacesNoted = 4096;
}  // namespace

void SharedIndex::NotePlaces(std::vector<std::string> paths) {
    if (paths.empty()) return;
    std::lock_guard<std::mutex> guard(changeMutex_);
    if (places_.Everything) return;
    // Checked before adding: 4000 noted places and 100 new ones make 4100, so the list is given
    // up, while exactly 4096 are still kept.
    if (places_.Places.size() + paths.size() > MostPlacesNoted) {
        places_ = {true, {}};
        return;
    }
    for (std::string& path : paths) places_.Places.push_back(std::move(path));
}

void SharedIndex::NoteEverything() {
    std::lock_guard<std::mutex> guard(changeMutex_);
    places_ = {true, {}};
}

ChangedPlaces SharedIndex::TakePlaces() {
    std::lock_guard<std::mutex> guard(changeMutex_);
    // Reads and clears under one lock, so no place noted meanwhile is lost. It also means that a
    // second reader would miss what the first one took.
    return std::exchange(places_, {});
}

void SharedIndex::NoteChange() {
    {
        std::lock_guard<std::mutex> guard(changeMutex_);
        // Counted under the mutex, so a waiter cannot miss it between testing the generation and
        // going to sleep.
        ++generation_;
    }
    changed_.notify_all();
}

std::uint64_t SharedIndex::Generation() const {
    std::lock_guard<std::mutex> guard(changeMutex_);
    return generation_;
}

// Returns at once if the generation already differs; a result equal to seen means the time ran out
// or done returned true. done runs with changeMutex_ held, so it must not call members that lock
// it, such as Generation.
std::uint64_t SharedIndex::WaitForChange(std::uint64_t seen, std::chrono::steady_clock::time_point until,
                                         const std::function<bool()>& done) {
    std::unique_lock<std::mutex> guard(changeMutex_);
    changed_.wait_until(guard, until, [&] { return generation_ != seen || done(); });
    return generation_;
}

void SharedIndex::WakeWaiters() {
    // Taking the lock orders the caller's change of `done` before the waiters look.
    { std::lock_guard<std::mutex> guard(changeMutex_); }
    changed_.notify_all();
}

}  // namespace quarnel
