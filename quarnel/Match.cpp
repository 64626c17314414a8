/*
 * Turns a query word into a Pattern and tests names or paths against it. MakePattern normalises
 * the text and prepares a mask and, for patterns with "*" but no "?", the pieces between the
 * stars. PatternMatches then picks the cheapest way: a substring search for plain words, an
 * ordered search for pieces, or GlobMatch for the rest. All comparisons are of bytes, so the text
 * must be folded, or in its base form, just as the pattern is.
 */
#include "quarnel/Match.h"

#include <bit>
#include <cstring>

#include "quarnel/Fold.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

namespace {

// Counts only the continuation bytes really there, so a broken sequence such as 0xE2 followed by
// "a" has length 1. The result is at least 1 and never passes the end, which keeps GlobMatch
// moving.
std::size_t CharLength(std::string_view text, std::size_t at) {
    unsigned char c = static_cast<unsigned char>(text[at]);
    std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    std::size_t i = 1;
    while (i < n && at + i < text.size() && (static_cast<unsigned char>(text[at + i]) & 0xC0) == 0x80) ++i;
    return i;
}

bool IsWordByte(unsigned char c) {
    // Bytes of non-ASCII letters count as part of a word, while "_" does not: "foo" is a whole
    // word in "foo_bar".
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c >= 0x80;
}

// "*" patterns without "?": the first piece must start the text, the last
// must end it, the others are found in order in between.
bool PiecesMatch(const Pattern& p, std::string_view text) {
    // There are always two pieces or more, since the pattern holds a "*", so head and tail are
    // never the same piece.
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
        // The tail may not share bytes with the head: "ab*ba" does not match "aba", as only 1 byte
        // is left for a tail of 2.
        if (tail.size() > end - pos || text.compare(end - tail.size(), tail.size(), tail) != 0) return false;
        end -= tail.size();
        --last;
    }
    std::string_view middle = text.substr(0, end);
    for (std::size_t i = first; i < last; ++i) {
        const std::string& piece = p.pieces[i];
        if (piece.empty()) continue;
        // Taking the leftmost place is enough, because it leaves the most text for the pieces that
        // follow.
        std::size_t at = middle.find(piece, pos);
        if (at == std::string_view::npos) return false;
        pos = at + piece.size();
    }
    return true;
}

// Bits 7, 15, ... set where a byte of x is zero (and maybe above such a byte,
// which the caller checks anyway).
constexpr std::uint64_t ZeroBytes(std::uint64_t x) {
    // In two bytes 0x0100 the borrow from the zero byte also marks the 0x01 above it, giving
    // 0x8080. The lowest mark is always a true one.
    return (x - 0x0101010101010101ull) & ~x & 0x8080808080808080ull;
}

// Where word (not empty) next occurs in text from `from` on, or npos. Names
// are short: eight bytes at a time are searched for the word's first byte,
// which beats calls of memchr and memcmp for every name.
std::size_t FindIn(std::string_view text, std::string_view word, std::size_t from) {
    const std::size_t m = word.size();
    // The size is tested first because text.size() - m would wrap round for a shorter text.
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
        // Puts the first byte of the text into the lowest bits, so that hits come out from left to
        // right: a mark at bit 23 is byte 23 / 8 = 2.
        if constexpr (std::endian::native == std::endian::big) bytes = __builtin_bswap64(bytes);
        for (std::uint64_t hits = ZeroBytes(bytes ^ spread); hits != 0; hits &= hits - 1) {
            const std::size_t i = block + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
            if (i > last) return std::string_view::npos;
            if (t[i] == word[0] && at(i)) return i;
        }
    }
    // Checks the places left over when fewer than eight bytes remain to be loaded.
    for (; block <= last; ++block)
        if (t[block] == word[0] && at(block)) return block;
    return std::string_view::npos;
}

}  // namespace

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
            // The mask comes from the folded text even when case is kept, since names are masked
            // in folded form. Path patterns keep mask 0, which rules out nothing.
            p.mask |= CharMask(Fold(std::string_view(p.text).substr(pos, wild - pos)));
            if (wild == std::string::npos) break;
            pos = wild + 1;
        }
    }
    if (p.wildcard && p.text.find('?') == std::string::npos) {
        std::size_t pos = 0;
        for (;;) {
            std::size_t star = p.text.find('*', pos);
            // "a*b*" gives the pieces "a", "b" and "", anchored at the start but not at the end.
            p.pieces.push_back(p.text.substr(pos, star == std::string::npos ? std::string::npos : star - pos));
            if (star == std::string::npos) break;
            pos = star + 1;
        }
        p.anchoredStart = p.text.front() != '*';
        p.anchoredEnd = p.text.back() != '*';
    }
    return p;
}

bool PatternMatches(const Pattern& pattern, std::string_view text, bool wholeWord) {
    if (!pattern.wildcard) return ContainsWord(text, pattern.text, wholeWord);
    if (!pattern.pieces.empty()) return PiecesMatch(pattern, text);
    return GlobMatch(pattern.text, text);
}

bool GlobMatch(std::string_view pattern, std::string_view text) {
    // On a mismatch the latest "*" takes one more character and matching resumes behind it. For
    // "*ab" and "aab", the star first takes nothing, "b" fails against the second "a", the star
    // then takes the first "a" and the rest matches. Earlier stars need no second try.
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

bool ContainsWord(std::string_view text, std::string_view word, bool wholeWord) {
    // FindIn reads the word's first byte, so an empty word must be answered here.
    if (word.empty()) return true;
    // A hit inside a longer word does not end the search: "foo" in "foobar foo" fails at 0 and is
    // accepted at 7.
    for (std::size_t at = FindIn(text, word, 0); at != std::string_view::npos; at = FindIn(text, word, at + 1)) {
        if (!wholeWord) return true;
        bool before = at > 0 && IsWordByte(static_cast<unsigned char>(text[at - 1]));
        std::size_t end = at + word.size();
        bool after = end < text.size() && IsWordByte(static_cast<unsigned char>(text[end]));
        if (!before && !after) return true;
    }
    return false;
}

}  // namespace quarnel
