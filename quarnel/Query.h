#pragma once
// Queries over the index: the query document as the search server sends it,
// its meaning, and the answer document.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/QuarnelProtocol.h"
#include "quarnel/Fold.h"
#include "quarnel/PathIndex.h"

namespace quarnel {

// A query document that cannot be answered.
class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One name pattern: a word of the search text or an entry of the filter.
struct Pattern {
    std::string text;        // folded, or its base form when the query keeps case
    bool wildcard = false;   // holds "*" or "?": matched against the whole name (or path)
    bool path = false;       // holds "/": matched against the full path
    std::uint64_t mask = 0;  // CharMask of what a matching name must hold
    // A wildcard pattern without "?", cut at its "*"s (faster to match).
    std::vector<std::string> pieces;
    bool anchoredStart = false, anchoredEnd = false;
};

// Whether the text matches the pattern (as the query compares texts).
bool PatternMatches(const Pattern& pattern, std::string_view text, bool wholeWord);

// The order of the results ("SortBy").
enum class SortBy {
    Index,  // the index order: root by root, a folder's entries by name after it
    Name,   // by folded name, then path
    Size,   // largest first
    Date,   // newest last-write time first
};

struct Query {
    std::vector<Pattern> words;            // from "QueryStr"
    std::vector<Pattern> filters;          // from "QueryFilter"
    std::vector<std::string> dirs;         // "QueryDir", normalised
    std::vector<std::string> excludeDirs;  // "ExcludeDir", normalised
    bool anyWord = false;                  // "SpaceOr"
    bool wholeWords = false;               // "WholeWords"
    bool caseSensitive = false;            // "CaseSensitive"
    bool skipHidden = false;               // "SkipHidden"
    bool files = true;                     // from "IncludeFiles"/"IncludeDir"
    bool folders = true;
    std::int64_t from = 0;    // "QueryFrom"
    std::int64_t count = 25;  // "QueryCount"
    SortBy sortBy = SortBy::Index;
};

struct QueryResult {
    std::vector<std::string> paths;  // the requested page
    std::vector<bool> folders;       // for each of paths: whether it is a folder
    std::uint64_t total = 0;         // every match
};

// Reads a query document (JSON text). Raises QueryError.
Query ParseQuery(std::string_view document);
// The words of a search text: blanks separate, double quotes group.
std::vector<std::string> SplitWords(std::string_view text);
// A folder list of "QueryDir"/"ExcludeDir": ";"-separated absolute paths,
// normalised (no repeated or trailing "/"); other entries are dropped.
std::vector<std::string> SplitFolders(std::string_view text);

// Runs the query over the index (the caller holds the index's read lock).
// While the index's flat order is fresh a query without path words scans it;
// otherwise the tree is walked. Both give the same result.
QueryResult RunQuery(const PathIndex& index, const Query& query);
// The same by walking the tree, whatever the flat order (for the tests).
QueryResult RunQueryByWalk(const PathIndex& index, const Query& query);

// The answer document: {"results":[{"FileName":...}...],"count":N}, where a
// folder's result also has "IsFolder":true (the web page marks folders), plus
// "error" with a message when the query could not be run.
std::string AnswerDocument(const QueryResult& result);
std::string ErrorDocument(const std::string& message);

// Matching primitives, exposed for the tests.
bool GlobMatch(std::string_view pattern, std::string_view text);
bool ContainsWord(std::string_view text, std::string_view word, bool wholeWord);

}  // namespace quarnel
