#pragma once
// Case folding for searches that ignore letter case: A-Z and the letters of
// Latin-1, Latin Extended-A, Greek and Cyrillic (UTF-8) become lower case.
// Folding never changes a text's length in bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace quarnel {

std::string Fold(std::string_view text);
// Appends the folded text to out.
void FoldInto(std::string_view text, std::string& out);
// Writes the folded text to out, which has room for text.size() bytes.
void FoldTo(std::string_view text, char* out);

// A 32-bit summary of which characters a folded text holds (a bit per letter
// a-z, one for digits, a few for punctuation and one for non-ASCII bytes).
// A text can only contain another when its mask covers the other's mask.
std::uint32_t CharMask(std::string_view folded);

}  // namespace quarnel
