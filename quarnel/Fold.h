#pragma once
// Folding of names and search words, so that a search finds a name however
// its letters are accented or cased. Fold takes off accents (canonical
// decomposition without the marks U+0300..U+036F), spells letters without a
// decomposition plainly (ß as "ss", æ as "ae", ø as "o", ł as "l", đ as "d",
// ...) and applies Unicode's full case folding ("STRASSE" and "Straße" both
// fold to "strasse", final sigma to sigma). BaseForm does the same but keeps
// the case. Scripts whose marks are not accents (kana's voicing marks) and
// those without case (CJK, Hangul) stay as written. Bytes that are not valid
// UTF-8 are kept as they are. The table is generated from the Unicode
// Character Database (see FoldTable.h).

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

// The code point of a valid UTF-8 sequence at `at` (< text.size()) and its
// length in bytes; length 0 when the bytes there are no valid sequence.
struct Decoded {
    char32_t codePoint = 0;
    std::size_t length = 0;
};
Decoded Decode(std::string_view text, std::size_t at);

std::string Fold(std::string_view text);
std::string BaseForm(std::string_view text);
// Append the folded text (the base form) to out.
void FoldInto(std::string_view text, std::string& out);
void BaseFormInto(std::string_view text, std::string& out);
// Fast checks before folding: true when Fold (BaseForm) would return the text
// itself.
bool IsFolded(std::string_view text);
bool IsBaseForm(std::string_view text);

// A 64-bit summary of a folded text: the low half has a bit per letter a-z,
// one for digits, a few for punctuation and one for non-ASCII bytes; the high
// half a bit per hash of each pair of neighbouring bytes. A text can only
// contain another when its mask covers the other's mask.
std::uint64_t CharMask(std::string_view folded);

}  // namespace quarnel
