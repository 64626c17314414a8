#pragma once
// The code point table behind Fold.h, generated from the Unicode Character
// Database by quarnel/make_fold_table.py (see there for what it holds).

#include <optional>
#include <string_view>

namespace quarnel {

// A code point's base form (accents off, case kept) in UTF-8; nullopt when it
// is its own base form. May be empty (a lone accent).
std::optional<std::string_view> BaseFormOf(char32_t codePoint);
// A code point's base form with its case folded, in UTF-8; nullopt when the
// code point stays as it is.
std::optional<std::string_view> FoldedOf(char32_t codePoint);

}  // namespace quarnel
