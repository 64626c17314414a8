#include "quarnel/QueryWalk.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

#include "quarnel/Fold.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

namespace {

// path lies strictly below folder; a root ("/", "C:/") ends with its separator.
bool IsBelow(std::string_view path, std::string_view folder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool IsAtOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || IsBelow(path, folder);
}

class Matcher {
public:
    explicit Matcher(const Query& q) : q_(q) {
        for (const Pattern& p : q.words) needPath_ = needPath_ || p.path;
        for (const Pattern& p : q.filters) needPath_ = needPath_ || p.path;
    }
    // Some word or filter is matched against the full path.
    bool NeedsPath() const { return needPath_; }

    // name and path as the query compares them (folded when it ignores case).
    bool Matches(std::string_view name, std::uint64_t nameMask, std::string_view path, bool isFolder) const {
        if (isFolder ? !q_.folders : !q_.files) return false;
        if (!q_.filters.empty()) {
            bool any = false;
            for (const Pattern& f : q_.filters)
                if (MatchOne(f, name, nameMask, path, false)) {
                    any = true;
                    break;
                }
            if (!any) return false;
        }
        if (q_.words.empty()) return true;
        for (const Pattern& w : q_.words) {
            bool hit = MatchOne(w, name, nameMask, path, q_.wholeWords);
            if (q_.anyWord && hit) return true;
            if (!q_.anyWord && !hit) return false;
        }
        return !q_.anyWord;
    }

private:
    static bool MatchOne(const Pattern& p, std::string_view name, std::uint64_t nameMask, std::string_view path,
                         bool whole) {
        if (p.path) return PatternMatches(p, path, whole);
        if (p.mask & ~nameMask) return false;  // the name lacks a character the pattern needs
        return PatternMatches(p, name, whole);
    }
    const Query& q_;
    bool needPath_ = false;
};

// Where a walk starts: a whole root, or an asked folder inside one.
struct WalkStart {
    PathIndex::NodeId node;
    std::string path;
};

// A name the desktop keeps out of sight.
bool IsHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
}

// Whether the entry or a folder between it and `top` is hidden.
bool HiddenBetween(const PathIndex& index, PathIndex::NodeId node, PathIndex::NodeId top) {
    for (; node != top && node != PathIndex::NoNode; node = index.Parent(node))
        if (IsHiddenName(index.Name(node))) return true;
    return false;
}

bool IsExcluded(std::string_view path, const Query& query) {
    for (const std::string& ex : query.excludeDirs)
        if (IsAtOrBelow(path, ex)) return true;
    return false;
}

void AddStartsOfRoot(const PathIndex& index, const Query& query, PathIndex::NodeId root,
                     std::vector<WalkStart>& starts) {
    std::string rootPath(index.Name(root));
    if (IsExcluded(rootPath, query)) return;
    if (query.dirs.empty()) {
        starts.push_back({root, rootPath});
        return;
    }
    for (const std::string& dir : query.dirs) {
        if (IsAtOrBelow(rootPath, dir)) {
            starts.push_back({root, rootPath});
            return;
        }
        if (IsBelow(dir, rootPath) && !IsExcluded(dir, query)) {
            PathIndex::NodeId node = index.FindPath(dir);
            if (node != PathIndex::NoNode && index.IsFolder(node)) starts.push_back({node, dir});
        }
    }
}

// Sorted by path, each place once: a start inside another is walked with it.
std::vector<WalkStart> WalkStarts(const PathIndex& index, const Query& query) {
    std::vector<WalkStart> starts;
    for (PathIndex::NodeId root : index.Roots()) AddStartsOfRoot(index, query, root, starts);
    std::sort(starts.begin(), starts.end(), [](const WalkStart& a, const WalkStart& b) { return a.path < b.path; });
    std::vector<WalkStart> distinct;
    for (WalkStart& s : starts)
        if (distinct.empty() || !IsAtOrBelow(s.path, distinct.back().path)) distinct.push_back(std::move(s));
    return distinct;
}

std::unordered_set<PathIndex::NodeId> ExcludedFolders(const PathIndex& index, const Query& query) {
    std::unordered_set<PathIndex::NodeId> excluded;
    for (const std::string& ex : query.excludeDirs) {
        PathIndex::NodeId node = index.FindPath(ex);
        if (node != PathIndex::NoNode) excluded.insert(node);
    }
    return excluded;
}

// A name as the query compares it: folded when the query ignores case,
// otherwise its base form (made in `scratch` when it is not the name itself).
class NameForm {
public:
    NameForm(const PathIndex& index, bool ignoreCase) : index_(index), ignoreCase_(ignoreCase) {}
    std::string_view Of(PathIndex::NodeId node) {
        if (ignoreCase_) return index_.FoldedName(node);
        if (index_.NameIsBaseForm(node)) return index_.Name(node);
        scratch_.clear();
        BaseFormInto(index_.Name(node), scratch_);
        return scratch_;
    }
    std::string OfPath(std::string_view path) const { return ignoreCase_ ? Fold(path) : BaseForm(path); }

private:
    const PathIndex& index_;
    const bool ignoreCase_;
    std::string scratch_;
};

// Takes the matches in index order and keeps what the answer needs: the
// requested page, or every match when they are to be sorted first.
class Collector {
public:
    Collector(const PathIndex& index, const Query& query)
        : index_(index),
          sortBy_(query.sortBy),
          from_(query.from > 0 ? static_cast<std::uint64_t>(query.from) : 0),
          count_(query.count > 0 ? static_cast<std::uint64_t>(query.count) : 0) {}

    void Add(PathIndex::NodeId node) {
        if (sortBy_ != SortBy::Index)
            matches_.push_back(node);
        else if (total_ >= from_ && total_ - from_ < count_)
            matches_.push_back(node);
        ++total_;
    }

    QueryResult Finish() {
        std::vector<PathIndex::NodeId> page = sortBy_ == SortBy::Index ? std::move(matches_) : SortedPage();
        QueryResult result;
        result.total = total_;
        for (PathIndex::NodeId node : page) {
            result.paths.push_back(index_.PathOf(node));
            result.folders.push_back(index_.IsFolder(node));
        }
        return result;
    }

private:
    // The page of the matches in the asked order; ties keep the index order.
    std::vector<PathIndex::NodeId> SortedPage() {
        if (from_ >= matches_.size()) return {};
        const std::size_t end = static_cast<std::size_t>(std::min<std::uint64_t>(matches_.size(), from_ + count_));
        std::vector<std::uint32_t> ranks(matches_.size());
        for (std::uint32_t i = 0; i < ranks.size(); ++i) ranks[i] = i;
        const auto before = [this](std::uint32_t a, std::uint32_t b) { return Before(a, b); };
        // Only the entries up to the page's end need their place.
        std::partial_sort(ranks.begin(), ranks.begin() + static_cast<std::ptrdiff_t>(end), ranks.end(), before);
        std::vector<PathIndex::NodeId> page;
        for (std::size_t i = static_cast<std::size_t>(from_); i < end; ++i) page.push_back(matches_[ranks[i]]);
        return page;
    }

    // A strict total order: the asked key, then the index order.
    bool Before(std::uint32_t a, std::uint32_t b) const {
        const PathIndex::NodeId x = matches_[a], y = matches_[b];
        switch (sortBy_) {
        case SortBy::Name: {
            const int byName = index_.FoldedName(x).compare(index_.FoldedName(y));
            if (byName != 0) return byName < 0;
            const int byPath = index_.PathOf(x).compare(index_.PathOf(y));
            if (byPath != 0) return byPath < 0;
            break;
        }
        case SortBy::Size:
            if (index_.FactsOf(x).Size != index_.FactsOf(y).Size)
                return index_.FactsOf(x).Size > index_.FactsOf(y).Size;
            break;
        case SortBy::Date:
            if (index_.FactsOf(x).Modified != index_.FactsOf(y).Modified)
                return index_.FactsOf(x).Modified > index_.FactsOf(y).Modified;
            break;
        case SortBy::Index: break;
        }
        return a < b;
    }

    const PathIndex& index_;
    const SortBy sortBy_;
    const std::uint64_t from_, count_;
    std::uint64_t total_ = 0;
    std::vector<PathIndex::NodeId> matches_;
};

// Walks the index below each start, depth first, and hands the matches to
// the collector. Builds the compared path of each entry when a word needs it.
class QueryWalk {
public:
    QueryWalk(const PathIndex& index, const Query& query, Collector& collector)
        : index_(index),
          matcher_(query),
          excluded_(ExcludedFolders(index, query)),
          collector_(collector),
          names_(index, !query.caseSensitive),
          needPath_(matcher_.NeedsPath()),
          skipHidden_(query.skipHidden) {}

    void Walk(const WalkStart& start) {
        compared_ = names_.OfPath(start.path);
        stack_.assign(1, Frame{start.node, 0, compared_.size()});
        while (!stack_.empty()) {
            Frame& frame = stack_.back();
            const std::vector<PathIndex::NodeId>& children = index_.Children(frame.folder);
            if (frame.next >= children.size()) {
                stack_.pop_back();
                continue;
            }
            PathIndex::NodeId child = children[frame.next++];
            Visit(child, frame.pathLength);  // may grow the stack: frame is not used after
        }
    }

private:
    struct Frame {
        PathIndex::NodeId folder;
        std::size_t next;
        std::size_t pathLength;  // of the folder's compared path in compared_
    };

    // An entry of the folder whose compared path is `base` bytes long.
    void Visit(PathIndex::NodeId child, std::size_t base) {
        const bool isFolder = index_.IsFolder(child);
        if (isFolder && !excluded_.empty() && excluded_.count(child)) return;
        if (skipHidden_ && IsHiddenName(index_.Name(child))) return;  // and all below it
        const std::string_view comparedName = names_.Of(child);
        std::string_view comparedPath;
        if (needPath_) {
            Extend(compared_, base, comparedName);
            comparedPath = compared_;
        }
        if (matcher_.Matches(comparedName, index_.NameMask(child), comparedPath, isFolder)) collector_.Add(child);
        if (isFolder && !index_.Children(child).empty()) {
            Extend(compared_, base, comparedName);
            stack_.push_back(Frame{child, 0, compared_.size()});
        }
    }

    // Replaces what follows the folder's path (`base` bytes) with name.
    static void Extend(std::string& text, std::size_t base, std::string_view name) {
        text.resize(base);
        if (text.empty() || text.back() != '/') text += '/';
        text.append(name);
    }

    const PathIndex& index_;
    const Matcher matcher_;
    const std::unordered_set<PathIndex::NodeId> excluded_;
    Collector& collector_;
    NameForm names_;
    const bool needPath_;
    const bool skipHidden_;
    std::vector<Frame> stack_;
    std::string compared_;  // the current folder's path as compared
};

// The characters every match must hold: those of every word, or (any word
// enough) those the words share. Filters are left to the full match.
std::uint64_t RequiredMask(const Query& query) {
    if (query.words.empty()) return 0;
    std::uint64_t mask = query.anyWord ? ~std::uint64_t{0} : 0;
    for (const Pattern& w : query.words) mask = query.anyWord ? mask & w.mask : mask | w.mask;
    return mask;
}

// Scans the index's flat order instead of walking the tree: each start is a
// range of it, less the ranges of the excluded folders (each with its
// folder's own entry just before it). Only for queries without path words.
class FlatScan {
public:
    FlatScan(const PathIndex& index, const Query& query, Collector& collector)
        : index_(index),
          matcher_(query),
          collector_(collector),
          names_(index, !query.caseSensitive),
          required_(RequiredMask(query)),
          excluded_(ExcludedRanges(index, query)),
          skipHidden_(query.skipHidden) {}

    void Scan(const WalkStart& start) {
        start_ = start.node;
        auto [first, end] = index_.OrderRange(start.node);
        for (const auto& [exFirst, exEnd] : excluded_) {
            if (exEnd <= first || exFirst >= end) continue;
            ScanRange(first, std::max(first, exFirst));
            first = std::max(first, exEnd);
        }
        ScanRange(first, end);
    }

private:
    static std::vector<std::pair<std::uint32_t, std::uint32_t>> ExcludedRanges(const PathIndex& index,
                                                                               const Query& query) {
        std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
        for (PathIndex::NodeId node : ExcludedFolders(index, query)) {
            if (!index.IsFolder(node) || index.Parent(node) == PathIndex::NoNode) continue;
            auto [first, end] = index.OrderRange(node);
            ranges.emplace_back(first - 1, end);
        }
        std::sort(ranges.begin(), ranges.end());
        return ranges;
    }

    void ScanRange(std::uint32_t first, std::uint32_t end) {
        const std::vector<PathIndex::NodeId>& order = index_.Order();
        const std::vector<std::uint64_t>& masks = index_.OrderMasks();
        for (std::uint32_t i = first; i < end; ++i) {
            // The entries ahead are fetched while this one is looked at.
            if (i + Ahead < end) index_.Prefetch(order[i + Ahead]);
            if (required_ & ~masks[i]) continue;  // lacks a character every match holds
            const PathIndex::NodeId node = order[i];
            if (!matcher_.Matches(names_.Of(node), masks[i], {}, index_.IsFolder(node))) continue;
            // Only matches are looked at, so hidden trees cost no more.
            if (!skipHidden_ || !HiddenBetween(index_, node, start_)) collector_.Add(node);
        }
    }

    const PathIndex& index_;
    const Matcher matcher_;
    Collector& collector_;
    NameForm names_;
    static constexpr std::uint32_t Ahead = 8;
    const std::uint64_t required_;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> excluded_;
    const bool skipHidden_;
    PathIndex::NodeId start_ = PathIndex::NoNode;
};

}  // namespace

QueryResult RunQueryByWalk(const PathIndex& index, const Query& query) {
    Collector collector(index, query);
    QueryWalk walk(index, query, collector);
    for (const WalkStart& start : WalkStarts(index, query)) walk.Walk(start);
    return collector.Finish();
}

QueryResult RunQueryOverPaths(const PathIndex& index, const Query& query, const std::vector<std::string>& paths) {
    Query rules = query;
    rules.words.clear();  // matched by whoever found the paths
    const Matcher matcher(rules);
    const std::vector<WalkStart> starts = WalkStarts(index, rules);
    NameForm names(index, !rules.caseSensitive);
    Collector collector(index, rules);
    for (const std::string& path : paths) {
        const PathIndex::NodeId node = index.FindPath(path);
        if (node == PathIndex::NoNode || IsExcluded(path, rules)) continue;
        const auto start =
            std::find_if(starts.begin(), starts.end(), [&](const WalkStart& s) { return IsBelow(path, s.path); });
        if (start == starts.end() || (rules.skipHidden && HiddenBetween(index, node, start->node))) continue;
        const std::string comparedPath = matcher.NeedsPath() ? names.OfPath(path) : std::string();
        if (matcher.Matches(names.Of(node), index.NameMask(node), comparedPath, index.IsFolder(node)))
            collector.Add(node);
    }
    return collector.Finish();
}

QueryResult RunQuery(const PathIndex& index, const Query& query) {
    if (!index.OrderFresh() || Matcher(query).NeedsPath()) return RunQueryByWalk(index, query);
    Collector collector(index, query);
    FlatScan scan(index, query, collector);
    for (const WalkStart& start : WalkStarts(index, query)) scan.Scan(start);
    return collector.Finish();
}

}  // namespace quarnel
