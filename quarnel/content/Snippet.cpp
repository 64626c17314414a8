// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/Snippet.h"

#include <algorithm>

#include "quarnel/Fold.h"

namespace quarnel::content {

namespace {

constexpr std::string_view Ellipsis = "\xE2\x80\xA6";     // …
constexpr std::string_view Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::size_t ContextBefore = 60;                 // characters before the chosen match

// One character of the text without its marks.
struct Char {
    std::string_view bytes;   // as written; empty for a byte that is not UTF-8
    std::uint32_t units = 1;  // UTF-16 code units
    bool blank = false;
};

// The number of characters of the text without its marks, and the matches
// as ranges of character indexes (a document may be large: its characters
// are not kept).
struct Parsed {
    std::size_t total = 0;
    std::vector<std::pair<std::size_t, std::size_t>> matches;
};

Char CharAt(std::string_view text, std::size_t at, std::size_t& length) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    length = 1;
    if (c < 0x80) return {text.substr(at, 1), 1, c <= ' ' || c == 0x7F};
    const Decoded d = Decode(text, at);
    if (d.length == 0) return {{}, 1, false};
    length = d.length;
    return {text.substr(at, d.length), d.codePoint >= 0x10000 ? 2u : 1u, d.codePoint == 0xA0};
}

Parsed Parse(std::string_view marked) {
    Parsed parsed;
    std::size_t open = std::string_view::npos;
    for (std::size_t at = 0; at < marked.size();) {
        if (marked[at] == MarkOpen || marked[at] == MarkClose) {
            if (marked[at] == MarkOpen && open == std::string_view::npos) open = parsed.total;
            if (marked[at] == MarkClose && open != std::string_view::npos) {
                if (parsed.total > open) parsed.matches.emplace_back(open, parsed.total);
                open = std::string_view::npos;
            }
            ++at;
            continue;
        }
        std::size_t length = 1;
        CharAt(marked, at, length);
        ++parsed.total;
        at += length;
    }
    return parsed;
}

// The first character of the window: a little before the match that has the
// most others within reach, so that the window holds as many as it can.
std::size_t WindowStart(const Parsed& parsed, std::size_t length) {
    const auto& m = parsed.matches;
    std::size_t best = 0, bestCount = 0;
    for (std::size_t i = 0, j = 0; i < m.size(); ++i) {
        j = std::max(j, i);
        while (j < m.size() && m[j].second <= m[i].first + length - std::min(length, ContextBefore)) ++j;
        if (j - i > bestCount) bestCount = j - i, best = i;
    }
    if (m.empty()) return 0;
    const std::size_t first = m[best].first;
    std::size_t start = first > ContextBefore ? first - ContextBefore : 0;
    const std::size_t total = parsed.total;
    if (total - start < length) start = total > length ? total - length : 0;
    return std::min(start, first);
}

// Writes the window's characters, blank runs as one space, and the matches
// as marks in UTF-16 code units.
class Writer {
public:
    explicit Writer(Snippet& out) : out_(out) {}

    void Text(std::string_view bytes, std::uint32_t units) {
        out_.text.append(bytes);
        units_ += units;
    }
    void Put(const Char& c) {
        if (c.blank) {
            if (!lastBlank_) Text(" ", 1);
            lastBlank_ = true;
            return;
        }
        lastBlank_ = false;
        Text(c.bytes.empty() ? Replacement : c.bytes, c.units);
    }
    void Open() { openAt_ = units_; }
    void Close() {
        if (units_ > openAt_) AddMark(openAt_, units_ - openAt_);
    }

private:
    void AddMark(std::uint32_t start, std::uint32_t length) {
        if (!out_.marks.empty() && out_.marks.back().start + out_.marks.back().length >= start) {
            Mark& last = out_.marks.back();
            last.length = std::max(last.start + last.length, start + length) - last.start;
            return;
        }
        out_.marks.push_back({start, length});
    }

    Snippet& out_;
    std::uint32_t units_ = 0;
    std::uint32_t openAt_ = 0;
    bool lastBlank_ = false;
};

}  // namespace

Snippet MakeSnippet(std::string_view marked, std::size_t length) {
    const Parsed parsed = Parse(marked);
    const std::size_t start = WindowStart(parsed, length);
    const std::size_t end = std::min(parsed.total, start + length);
    Snippet out;
    Writer writer(out);
    if (start > 0) writer.Text(Ellipsis, 1);
    auto match = parsed.matches.begin();
    std::size_t i = 0;
    for (std::size_t at = 0; at < marked.size() && i < end;) {
        if (marked[at] == MarkOpen || marked[at] == MarkClose) {
            ++at;
            continue;
        }
        std::size_t bytes = 1;
        const Char c = CharAt(marked, at, bytes);
        at += bytes;
        if (i >= start) {
            while (match != parsed.matches.end() && match->second <= i) ++match;
            const bool inMatch = match != parsed.matches.end() && match->first <= i;
            if (inMatch && (i == start || match->first == i)) writer.Open();
            writer.Put(c);
            if (inMatch && (match->second == i + 1 || i + 1 == end)) writer.Close();
        }
        ++i;
    }
    if (end < parsed.total) writer.Text(Ellipsis, 1);
    return out;
}

}  // namespace quarnel::content
