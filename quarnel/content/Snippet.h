// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The snippet of a search hit: about 200 characters of the document around
// its best match, with the matched words marked. The marks count UTF-16 code
// units of the snippet, as a browser's script indexes a string.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel::content {

// What encloses a match in the text a snippet is cut from; the store keeps
// them out of the documents' text.
inline constexpr char MarkOpen = '\x01';
inline constexpr char MarkClose = '\x02';

struct Mark {
    std::uint32_t start = 0;  // UTF-16 code units into the snippet
    std::uint32_t length = 0;
    bool operator==(const Mark&) const = default;
};

struct Snippet {
    std::string text;         // UTF-8; "…" where the document was cut
    std::vector<Mark> marks;  // sorted, not overlapping
};

// Cuts the snippet from a text whose matches are enclosed in MarkOpen and
// MarkClose: the window of `length` characters that holds the most matches,
// a little context before the first. Runs of blanks and control characters
// become one space; bytes that are not UTF-8 become U+FFFD.
Snippet MakeSnippet(std::string_view marked, std::size_t length = 200);

}  // namespace quarnel::content
