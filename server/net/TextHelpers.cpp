/*
 * Compares, trims, cuts and joins byte strings and reads decimal integers. SplitItem runs
 * SplitItemFrom from position 0 and erases what it consumed, and SplitItemFrom trims each item
 * through TrimmedCopy. No state is kept between calls: progress through a list lives in the
 * caller's string or position. The number readers write their output only on success.
 */
#include "server/net/TextHelpers.h"

#include <algorithm>
#include <limits>

#include "platform/AsciiText.h"

// ---- comparisons -----------------------------------------------------------

bool SameText(std::string_view a, std::string_view b) {
    return platform::SameAsciiText(a, b);
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

// ---- trimming and cutting --------------------------------------------------

std::string TrimmedCopy(std::string_view text, std::size_t start, std::size_t count) {
    // Each blank skipped also shortens count, so the end of the requested range stays put: start 0
    // and count 3 on two blanks followed by "ab" give "a".
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
        if (count > 0) --count;
    }
    if (start >= text.size()) return {};
    count = std::min(count, text.size() - start);
    while (count > 0 && IsBlank(text[start + count - 1])) --count;
    return std::string(text.substr(start, count));
}

void TrimInPlace(std::string& s) {
    if (!s.empty() && (IsBlank(s.front()) || IsBlank(s.back()))) s = TrimmedCopy(s);
}

std::string Fetch(std::string& s, std::string_view separator, bool trim) {
    // find would report an empty separator at position 0 and nothing would be consumed, so it
    // counts as absent and the whole string is taken.
    const std::size_t p = separator.empty() ? std::string::npos : s.find(separator);
    std::string result;
    if (p == std::string::npos) {
        result = std::move(s);
        s.clear();
    } else {
        result = s.substr(0, p);
        s.erase(0, p + separator.size());
        if (trim) TrimInPlace(s);
    }
    if (trim) TrimInPlace(result);
    return result;
}

std::string SplitItemFrom(std::string_view s, std::size_t& pos, char sep) {
    if (pos >= s.size()) {
        pos = s.size();
        return {};
    }
    std::size_t i = pos;
    bool quoted = false;
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\')
                ++i;  // the next byte is ordinary
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            break;
        }
    }
    // i can lie beyond the end here, because a backslash inside quotes skips the byte after it
    // even when there is none.
    if (i >= s.size()) {
        // No separator outside quotes: the rest is the last item.
        std::string result = TrimmedCopy(s, pos, s.size() - pos);
        pos = s.size();
        return result;
    }
    std::string result = TrimmedCopy(s, pos, i - pos);
    // Separators and blanks are skipped as one run, so "a,, b" gives "a" and then "b", with no
    // empty item between them.
    std::size_t j = i + 1;
    while (j < s.size() && (IsBlank(s[j]) || s[j] == sep)) ++j;
    pos = j;
    return result;
}

std::string SplitItem(std::string& s, char sep) {
    std::size_t pos = 0;
    std::string result = SplitItemFrom(s, pos, sep);
    s.erase(0, pos);
    return result;
}

std::string JoinList(const std::vector<std::string>& lines, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) result += separator;
        result += lines[i];
    }
    return result;
}

// ---- numbers ---------------------------------------------------------------

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    // Accumulate negatively so that the most negative value fits.
    std::int64_t v = 0;
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Division rounds toward zero, which makes this the exact limit: at -922337203685477580 a
        // digit 8 passes and gives the minimum itself, while a 9 is refused before the
        // multiplication can overflow.
        if (v < (min + digit) / 10) return false;
        v = v * 10 - digit;
    }
    if (!negative) {
        if (v == min) return false;
        v = -v;
    }
    value = v;
    return true;
}

bool TryStrToInt(std::string_view text, int& value) {
    std::int64_t v;
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}
