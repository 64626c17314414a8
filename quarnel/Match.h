#pragma once
// The name patterns of a query (a word of the search text or an entry of the
// filter) and how a name or path is matched against one.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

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

// The pattern of a word or filter entry: folded, or in its base form when the
// query keeps case.
Pattern MakePattern(std::string text, bool caseSensitive);
// Whether the text holds "*" or "?".
bool HasWildcard(std::string_view text);

// Matching primitives, exposed for the tests.
bool GlobMatch(std::string_view pattern, std::string_view text);
bool ContainsWord(std::string_view text, std::string_view word, bool wholeWord);

}  // namespace quarnel
