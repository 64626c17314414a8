#include "quarnel/Query.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_set>

#include "platform/AsciiText.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

namespace {

using Json = nlohmann::json;

std::size_t CharLength(std::string_view text, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::size_t i = 1;
    while (i < n && at + i < text.size() && (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80) ++i;
    return i;
}

bool IsWordByte(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

bool HasWildcard(std::string_view text) {
    return text.find_first_of("*?") != std::string_view::npos;
}

Pattern MakePattern(std::string text, bool caseSensitive) {
    Pattern p;
    p.wildcard = HasWildcard(text);
    text = ToIndexPath(text);
    p.path = text.find('/') != std::string::npos;
    p.text = caseSensitive ? BaseForm(text) : Fold(text);
    if (!p.path) {
        // Names are skipped by the mask of their folded form; a wildcard
        // stands between two pieces, so no pair of bytes spans it.
        std::size_t pos = 0;
        for (;;) {
            const std::size_t wild = p.text.find_first_of("*?", pos);
            p.mask |= CharMask(Fold(std::string_view(p.text).substr(pos, wild - pos)));
            if (wild == std::string::npos) break;
            pos = wild + 1;
        }
    }
    if (p.wildcard && p.text.find('?') == std::string::npos) {
        std::size_t pos = 0;
        for (;;) {
            std::size_t star = p.text.find('*', pos);
            p.pieces.push_back(p.text.substr(pos, star == std::string::npos ? std::string::npos : star - pos));
            if (star == std::string::npos) break;
            pos = star + 1;
        }
        p.anchoredStart = p.text.front() != '*';
        p.anchoredEnd = p.text.back() != '*';
    }
    return p;
}

// "*" patterns without "?": the first piece must start the text, the last
// must end it, the others are found in order in between.
bool PiecesMatch(const Pattern& p, std::string_view text) {
    std::size_t first = 0, last = p.pieces.size();
    std::size_t pos = 0, end = text.size();
    if (p.anchoredStart) {
        const std::string& head = p.pieces.front();
        if (text.compare(0, head.size(), head) != 0 || text.size() < head.size()) return false;
        pos = head.size();
        first = 1;
    }
    if (p.anchoredEnd) {
        const std::string& tail = p.pieces.back();
        if (tail.size() > end - pos || text.compare(end - tail.size(), tail.size(), tail) != 0) return false;
        end -= tail.size();
        --last;
    }
    std::string_view middle = text.substr(0, end);
    for (std::size_t i = first; i < last; ++i) {
        const std::string& piece = p.pieces[i];
        if (piece.empty()) continue;
        std::size_t at = middle.find(piece, pos);
        if (at == std::string_view::npos) return false;
        pos = at + piece.size();
    }
    return true;
}

// "pdf" and ".pdf" mean "*.pdf"; a pattern with wildcards or another dot is
// taken as it is.
std::string FilterPattern(std::string entry) {
    if (HasWildcard(entry)) return entry;
    if (entry[0] == '.') return "*" + entry;
    if (entry.find('.') == std::string::npos && entry.find('/') == std::string::npos) return "*." + entry;
    return entry;
}

std::string NormaliseFolder(std::string_view hostPath) {
    const std::string text = ToIndexPath(hostPath);
    const std::size_t rootLength = RootLength(text);
    if (rootLength == 0) return {};
    std::vector<std::string_view> parts;
    std::size_t pos = rootLength;
    while (pos < text.size()) {
        std::size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view part = std::string_view(text).substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path = text.substr(0, rootLength);
    for (std::string_view part : parts) {
        if (path.back() != '/') path += '/';
        path.append(part);
    }
    return path;
}

// path lies strictly below folder; a root ("/", "C:/") ends with its separator.
bool IsBelow(std::string_view path, std::string_view folder) {
    if (path.size() <= folder.size() || path.compare(0, folder.size(), folder) != 0) return false;
    return folder.back() == '/' || path[folder.size()] == '/';
}

bool IsAtOrBelow(std::string_view path, std::string_view folder) {
    return path == folder || IsBelow(path, folder);
}

const Json* Member(const Json& doc, const char* name) {
    auto it = doc.find(name);
    return it == doc.end() || it->is_null() ? nullptr : &*it;
}

std::string StringMember(const Json& doc, const char* name) {
    const Json* v = Member(doc, name);
    if (!v) return {};
    if (!v->is_string()) throw QueryError(std::string("\"") + name + "\" must be a string");
    return v->get<std::string>();
}

bool BoolMember(const Json& doc, const char* name) {
    const Json* v = Member(doc, name);
    if (!v) return false;
    if (!v->is_boolean()) throw QueryError(std::string("\"") + name + "\" must be true or false");
    return v->get<bool>();
}

std::int64_t NumberMember(const Json& doc, const char* name, std::int64_t fallback) {
    const Json* v = Member(doc, name);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) return std::numeric_limits<std::int64_t>::max();
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (d != d) return fallback;
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        return static_cast<std::int64_t>(d);
    }
    throw QueryError(std::string("\"") + name + "\" must be a number");
}

// "SortBy": "name", "size" or "date" in any letter case; anything else (or
// nothing) keeps the index order, as a search application that does not know
// the member would.
SortBy SortByMember(const Json& doc) {
    const Json* v = Member(doc, RPC_QUERY_SORT_BY);
    if (!v || !v->is_string()) return SortBy::Index;
    const std::string name = platform::AsciiLower(v->get<std::string>());
    if (name == "name") return SortBy::Name;
    if (name == "size") return SortBy::Size;
    if (name == "date") return SortBy::Date;
    return SortBy::Index;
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

}  // namespace

bool PatternMatches(const Pattern& pattern, std::string_view text, bool wholeWord) {
    if (!pattern.wildcard) return ContainsWord(text, pattern.text, wholeWord);
    if (!pattern.pieces.empty()) return PiecesMatch(pattern, text);
    return GlobMatch(pattern.text, text);
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
    std::size_t p = 0, t = 0, starP = std::string_view::npos, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && pattern[p] == '?') {
            ++p;
            t += CharLength(text, t);
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            starT += CharLength(text, starT);
            t = starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

namespace {

// Bits 7, 15, ... set where a byte of x is zero (and maybe above such a byte,
// which the caller checks anyway).
constexpr std::uint64_t ZeroBytes(std::uint64_t x) {
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// Where word (not empty) next occurs in text from `from` on, or npos. Names
// are short: eight bytes at a time are searched for the word's first byte,
// which beats calls of memchr and memcmp for every name.
std::size_t FindIn(std::string_view text, std::string_view word, std::size_t from) {
    const std::size_t m = word.size();
    if (text.size() < m || from > text.size() - m) return std::string_view::npos;
    const std::size_t last = text.size() - m;  // the last place the word fits
    const char* t = text.data();
    const auto at = [&](std::size_t i) {
        std::size_t k = 1;
        while (k < m && t[i + k] == word[k]) ++k;
        return k == m;
    };
    const std::uint64_t spread = 0x0101010101010101ull * static_cast<unsigned char>(word[0]);
    std::size_t block = from;
    for (; block + 8 <= text.size() && block <= last; block += 8) {
        std::uint64_t bytes;
        std::memcpy(&bytes, t + block, 8);
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
        for (std::uint64_t hits = ZeroBytes(bytes ^ spread); hits != 0; hits &= hits - 1) {
            const std::size_t i = block + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
            if (i > last) return std::string_view::npos;
            if (t[i] == word[0] && at(i)) return i;
        }
    }
    for (; block <= last; ++block)
        if (t[block] == word[0] && at(block)) return block;
    return std::string_view::npos;
}

}  // namespace

bool ContainsWord(std::string_view text, std::string_view word, bool wholeWord) {
    if (word.empty()) return true;
    for (std::size_t at = FindIn(text, word, 0); at != std::string_view::npos; at = FindIn(text, word, at + 1)) {
        if (!wholeWord) return true;
        bool before = at > 0 && IsWordByte(static_cast<unsigned char>(text[at - 1]));
        std::size_t end = at + word.size();
        bool after = end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]));
        if (!before && !after) return true;
    }
    return false;
}

std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any && !current.empty()) words.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    if (!current.empty()) words.push_back(current);
    return words;
}

std::vector<std::string> SplitFolders(std::string_view text) {
    std::vector<std::string> folders;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string folder = NormaliseFolder(text.substr(pos, end - pos));
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        pos = end + 1;
    }
    return folders;
}

Query ParseQuery(std::string_view document) {
    Json doc = Json::parse(document.begin(), document.end(), nullptr, false);
    if (doc.is_discarded()) throw QueryError("the query is not valid JSON");
    if (!doc.is_object()) throw QueryError("the query is not a JSON object");
    const Json* cmd = Member(doc, RPC_QUERY_CMD);
    if (!cmd || !cmd->is_number_integer() || cmd->get<std::int64_t>() != RPC_CMD_QUERY)
        throw QueryError(std::string("unknown command: \"") + RPC_QUERY_CMD + "\" must be " +
                         std::to_string(RPC_CMD_QUERY));

    Query q;
    q.caseSensitive = BoolMember(doc, RPC_QUERY_CASE_SENSITIVE);
    q.skipHidden = BoolMember(doc, RPC_QUERY_SKIP_HIDDEN);
    q.wholeWords = BoolMember(doc, RPC_QUERY_WHOLE_WORDS);
    q.anyWord = BoolMember(doc, RPC_QUERY_ANY_WORD);
    bool files = BoolMember(doc, RPC_QUERY_INCLUDE_FILES);
    bool folders = BoolMember(doc, RPC_QUERY_INCLUDE_DIRS);
    q.files = files || !folders;  // neither chosen: both kinds
    q.folders = folders || !files;
    for (std::string& word : SplitWords(StringMember(doc, RPC_QUERY_TEXT)))
        q.words.push_back(MakePattern(std::move(word), q.caseSensitive));
    std::string filter = StringMember(doc, RPC_QUERY_FILTER);
    std::size_t pos = 0;
    while (pos <= filter.size()) {
        std::size_t end = filter.find_first_of(";,", pos);
        if (end == std::string::npos) end = filter.size();
        std::string entry = filter.substr(pos, end - pos);
        pos = end + 1;
        std::size_t first = entry.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        q.filters.push_back(MakePattern(FilterPattern(std::move(entry)), q.caseSensitive));
    }
    q.dirs = SplitFolders(StringMember(doc, RPC_QUERY_DIRS));
    q.excludeDirs = SplitFolders(StringMember(doc, RPC_QUERY_EXCLUDE_DIRS));
    q.from = NumberMember(doc, RPC_QUERY_FROM, 0);
    q.count = NumberMember(doc, RPC_QUERY_COUNT, 25);
    q.sortBy = SortByMember(doc);
    return q;
}

namespace {

// Where a walk starts: a whole root, or an asked folder inside one.
struct WalkStart {
    PathIndex::NodeId node;
    std::string path;
};

// A name the desktop keeps out of sight.
bool IsHiddenName(std::string_view name) {
    return !name.empty() && name.front() == '.';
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
            if (node != PathIndex::kNone && index.IsFolder(node)) starts.push_back({node, dir});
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
        if (node != PathIndex::kNone) excluded.insert(node);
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
            if (!index.IsFolder(node) || index.Parent(node) == PathIndex::kNone) continue;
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
            if (i + kAhead < end) index_.Prefetch(order[i + kAhead]);
            if (required_ & ~masks[i]) continue;  // lacks a character every match holds
            const PathIndex::NodeId node = order[i];
            if (!matcher_.Matches(names_.Of(node), masks[i], {}, index_.IsFolder(node))) continue;
            if (!skipHidden_ || !BelowHidden(node)) collector_.Add(node);
        }
    }

    // Whether the match or a folder between it and the scan's start is
    // hidden; only matches are looked at, so hidden trees cost no more.
    bool BelowHidden(PathIndex::NodeId node) const {
        for (; node != start_ && node != PathIndex::kNone; node = index_.Parent(node))
            if (IsHiddenName(index_.Name(node))) return true;
        return false;
    }

    const PathIndex& index_;
    const Matcher matcher_;
    Collector& collector_;
    NameForm names_;
    static constexpr std::uint32_t kAhead = 8;
    const std::uint64_t required_;
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> excluded_;
    const bool skipHidden_;
    PathIndex::NodeId start_ = PathIndex::kNone;
};

}  // namespace

QueryResult RunQueryByWalk(const PathIndex& index, const Query& query) {
    Collector collector(index, query);
    QueryWalk walk(index, query, collector);
    for (const WalkStart& start : WalkStarts(index, query)) walk.Walk(start);
    return collector.Finish();
}

QueryResult RunQuery(const PathIndex& index, const Query& query) {
    if (!index.OrderFresh() || Matcher(query).NeedsPath()) return RunQueryByWalk(index, query);
    Collector collector(index, query);
    FlatScan scan(index, query, collector);
    for (const WalkStart& start : WalkStarts(index, query)) scan.Scan(start);
    return collector.Finish();
}

std::string AnswerDocument(const QueryResult& result) {
    nlohmann::ordered_json doc;
    doc[RPC_ANSWER_RESULTS] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < result.paths.size(); ++i) {
        nlohmann::ordered_json item = {{RPC_ANSWER_FILE_NAME, ToHostPath(result.paths[i])}};
        if (i < result.folders.size() && result.folders[i]) item[RPC_ANSWER_IS_FOLDER] = true;
        doc[RPC_ANSWER_RESULTS].push_back(std::move(item));
    }
    doc[RPC_ANSWER_COUNT] = result.total;
    // Pure ASCII (everything else as \u escapes), so the answer reads the same
    // in every code page. File names that are not valid UTF-8 cannot be written
    // into JSON as they are; their broken bytes become U+FFFD.
    return doc.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ErrorDocument(const std::string& message) {
    nlohmann::ordered_json doc;
    doc[RPC_ANSWER_RESULTS] = nlohmann::ordered_json::array();
    doc[RPC_ANSWER_COUNT] = 0;
    doc[RPC_ANSWER_ERROR] = message;
    return doc.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quarnel
