#pragma once
// Queries over the index: the query document as the search server sends it,
// its meaning, and the answer document. The patterns are matched in Match.h,
// the index is searched in QueryWalk.h.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/QuarnelProtocol.h"
#include "quarnel/Match.h"
#include "quarnel/content/Snippet.h"

namespace quarnel {

// A query document that cannot be answered.
class QueryError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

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
    bool content = false;            // "Content": the words are searched inside documents
    std::vector<std::string> terms;  // the words of "QueryStr" as written
};

struct QueryResult {
    std::vector<std::string> paths;          // the requested page
    std::vector<bool> folders;               // for each of paths: whether it is a folder
    std::uint64_t total = 0;                 // every match
    bool content = false;                    // the words were searched inside documents
    std::vector<content::Snippet> snippets;  // of a content search: for each of paths
};

// Reads a query document (JSON text). Raises QueryError.
Query ParseQuery(std::string_view document);
// The words of a search text: blanks separate, double quotes group.
std::vector<std::string> SplitWords(std::string_view text);
// A folder list of "QueryDir"/"ExcludeDir": ";"-separated absolute paths,
// normalised (no repeated or trailing "/"); other entries are dropped.
std::vector<std::string> SplitFolders(std::string_view text);

// The answer document: {"results":[{"FileName":...}...],"count":N}, where a
// folder's result also has "IsFolder":true (the web page marks folders), plus
// "error" with a message when the query could not be run. The answer of a
// content search has "Content":true and each result its "Snippet" and "Marks".
std::string AnswerDocument(const QueryResult& result);
std::string ErrorDocument(const std::string& message);

}  // namespace quarnel
