#pragma once
// Byte-string helpers of the HTTP engine: comparing, trimming, cutting lists
// and reading decimal numbers.
//
// Text is kept as byte strings in the system ANSI code page. "Blank" is any
// byte from 0x00 to 0x20. Case-insensitive comparisons fold ASCII letters only.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// ---- comparisons -----------------------------------------------------------
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
// Equal length and equal apart from ASCII case.
bool SameText(std::string_view a, std::string_view b);
// The first prefix.size() bytes of text equal prefix apart from ASCII case.
bool StartsWithText(std::string_view text, std::string_view prefix);

// ---- trimming and cutting --------------------------------------------------
std::string TrimmedCopy(std::string_view text, std::size_t start, std::size_t count);
inline std::string TrimmedCopy(std::string_view text) {
    return TrimmedCopy(text, 0, text.size());
}
void TrimInPlace(std::string& s);
// The part before the first separator; `s` keeps what follows it.
std::string Fetch(std::string& s, std::string_view separator, bool trim);
// The next item of a list separated by `sep`; double quotes protect separators.
std::string SplitItem(std::string& s, char sep);
// The same as a cursor: cuts the next item of `s` at `pos` and moves `pos`
// past it (to s.size() when the list is done). Long lists cost linear time.
std::string SplitItemFrom(std::string_view s, std::size_t& pos, char sep);
std::string JoinList(const std::vector<std::string>& lines, std::string_view separator);

// ---- numbers ---------------------------------------------------------------
// Whole text as a decimal integer with an optional sign; false otherwise.
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToInt(std::string_view text, int& value);
