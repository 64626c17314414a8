// SPDX-License-Identifier: GPL-3.0-or-later
// Markdown, line by line.

#include "quarnel/extract/Markdown.h"

#include <string>

#include "quarnel/extract/PlainText.h"

namespace quarnel::extract {

namespace {

// How far a link target or a tag is looked for: a bound keeps a long line of
// openers that never close from costing quadratic time.
constexpr std::size_t MaxInlineSpan = 2048;

bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// "[label]: target" on a line of its own.
bool IsReferenceDefinition(std::string_view line) {
    const std::size_t start = line.find_first_not_of(' ');
    if (start == std::string_view::npos || start > 3 || line[start] != '[') return false;
    const std::size_t close = line.find("]:", start);
    return close != std::string_view::npos && line.substr(start, close - start).find(']') == std::string_view::npos;
}

// The end of "(target)" that starts at line[open], or npos.
std::size_t TargetEnd(std::string_view line, std::size_t open) {
    if (open >= line.size() || line[open] != '(') return std::string_view::npos;
    const std::size_t close = line.substr(open, MaxInlineSpan).find(')');
    return close == std::string_view::npos ? close : open + close + 1;
}

std::string InlineText(std::string_view line) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ']') {  // "[label](target)": the label stays, the target goes
            const std::size_t end = TargetEnd(line, i + 1);
            if (end != std::string_view::npos) {
                i = end - 1;
                continue;
            }
        }
        if (c == '<' && i + 1 < line.size() && (IsLetter(line[i + 1]) || line[i + 1] == '/')) {
            const std::size_t close = line.substr(i, MaxInlineSpan).find('>');
            if (close != std::string_view::npos) {
                i += close;
                continue;
            }
        }
        if (c != '[' && c != ']' && !(c == '!' && i + 1 < line.size() && line[i + 1] == '[')) text += c;
    }
    return text;
}

}  // namespace

void ExtractMarkdown(std::string_view bytes, TextOutput& out) {
    const DecodedText decoded = DecodeText(bytes);
    if (decoded.Binary) return out.Unsupported("binary content (NUL bytes or control characters)");
    std::string_view text = decoded.Text;
    while (!text.empty() && !out.Full()) {
        const std::size_t end = std::min(text.find('\n'), text.size());
        const std::string_view line = text.substr(0, end);
        if (!IsReferenceDefinition(line)) {
            out.Append(InlineText(line));
            out.Append("\n");
        }
        text.remove_prefix(std::min(end + 1, text.size()));
    }
}

}  // namespace quarnel::extract
