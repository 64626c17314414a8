/*
 * Tidies header lines and takes apart or edits lists of parameters separated by commas or
 * semicolons. NextParamFrom is the scanner: it moves a cursor past one parameter per call, and
 * NextParam and GetParam are built on it. SetParam instead splits the list at semicolons, changes
 * one part and joins it again. QuoteString writes the backslash escapes that Unescaped resolves
 * when a value is read.
 */
#include "server/net/HeaderParams.h"

#include <algorithm>
#include <vector>

#include "server/net/TextHelpers.h"

namespace {

std::size_t SkipBlanks(std::string_view s, std::size_t p) {
    while (p < s.size() && IsBlank(s[p])) ++p;
    return p;
}

// A quoted value starting after its opening quote at `p`; `p` ends after the
// closing quote. Backslash escapes are kept here and resolved by Unescaped.
std::string QuotedValueFrom(std::string_view s, std::size_t& p, bool& escaped) {
    const std::size_t start = p;
    while (p < s.size() && s[p] != '"') {
        if (s[p] == '\\') {
            escaped = true;
            // Steps over the escaped character as well, so that \" does not end the value.
            ++p;
        }
        ++p;
    }
    // A backslash as the last character moves p one past the end, hence the bound. Without a
    // closing quote the value runs to the end of the text.
    const std::size_t end = std::min(p, s.size());
    if (p < s.size()) ++p;  // closing quote
    return TrimmedCopy(s, start, end - start);
}

std::string Unescaped(const std::string& value) {
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t k = 0; k < value.size(); ++k) {
        if (value[k] == '\\' && ++k >= value.size()) break;
        plain += value[k];
    }
    return plain;
}

}  // namespace

void NormalizeHeaderLine(std::string& line) {
    if (line.empty()) return;
    if (IsBlank(line.front())) {
        line = TrimmedCopy(line);
    } else if (IsBlank(line.back())) {
        std::size_t n = line.size();
        while (n > 0 && IsBlank(line[n - 1])) --n;
        line.resize(n);
    }
    // The first colon divides the line, so "Host: a:80" keeps its port.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return;
    std::string rebuilt = TrimmedCopy(line, 0, colon);
    rebuilt += ": ";
    rebuilt += TrimmedCopy(line, colon + 1, line.size());
    line = std::move(rebuilt);
}

// Reads one parameter and leaves pos at the start of the next. For a=1; b="x;y" the first call
// gives a and 1 with pos 5, the second b and x;y with pos at the end. A bare value leaves the name
// empty.
bool NextParamFrom(std::string_view s, std::size_t& pos, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    const std::size_t i = SkipBlanks(s, pos);
    if (i >= s.size()) {
        pos = s.size();
        return false;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] != '"' && s[j] != ',' && s[j] != ';' && s[j] != '=') ++j;

    // Either "name=value" or a bare value; `p` is where the value scan starts.
    std::size_t p;
    bool haveValue = false;
    if (j < s.size() && s[j] == '=') {
        name = TrimmedCopy(s, i, j - i);
        p = j + 1;
    } else {
        value = TrimmedCopy(s, i, j - i);
        // False when a quote or separator comes first: a quoted bare value is then read below, and
        // a separator gives an empty parameter.
        haveValue = j > i;
        p = haveValue ? j : i;
    }

    bool escaped = false;
    if (!haveValue) {
        p = SkipBlanks(s, p);
        if (p < s.size() && s[p] == '"') {
            ++p;
            value = QuotedValueFrom(s, p, escaped);
        } else {
            const std::size_t start = p;
            while (p < s.size() && s[p] != ',' && s[p] != ';') ++p;
            value = TrimmedCopy(s, start, p - start);
        }
    }

    // The rest starts after the separator and its leading blanks.
    p = SkipBlanks(s, p);
    // Takes one separator only, so "a,,b" yields an empty parameter in the middle.
    if (p < s.size() && (s[p] == ',' || s[p] == ';')) ++p;
    pos = SkipBlanks(s, std::min(p, s.size()));
    if (escaped) value = Unescaped(value);
    return true;
}

// Also empties s when it holds nothing but blanks, and returns false.
bool NextParam(std::string& s, std::string& name, std::string& value) {
    std::size_t pos = 0;
    const bool found = NextParamFrom(s, pos, name, value);
    s.erase(0, pos);
    TrimInPlace(s);
    return found;
}

// The first match wins; a missing parameter and an empty one look the same.
std::string GetParam(std::string_view list, std::string_view name) {
    std::size_t pos = 0;
    std::string n, v;
    while (pos < list.size()) {
        if (!NextParamFrom(list, pos, n, v)) break;
        if (SameText(n, name)) return v;
    }
    return {};
}

void SetParam(std::string& list, std::string_view name, std::string_view value) {
    // With "=" in the prefix, "char" does not match "charset=x".
    const std::string prefix = std::string(name) + "=";
    std::vector<std::string> parts;
    for (std::size_t pos = 0; pos < list.size();) parts.push_back(SplitItemFrom(list, pos, ';'));
    bool replaced = false;
    for (auto& part : parts) {
        if (StartsWithText(part, prefix)) {
            part = prefix + QuoteString(value);
            replaced = true;
            break;
        }
    }
    // The value is quoted in either case: setting charset to utf-8 on "text/html" gives text/html;
    // charset="utf-8".
    if (!replaced) parts.push_back(prefix + QuoteString(value));
    list = JoinList(parts, "; ");
}

std::string QuoteString(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    for (char c : text) {
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

bool NeedsQuoting(std::string_view text) {
    // Quotes make an empty value visible.
    if (text.empty()) return true;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 0x01 && u <= 0x20) || c == '"' || c == ',' || c == ';' || c == '=') return true;
    }
    return false;
}
