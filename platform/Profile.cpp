// The profile's rules, the same on every host; the file itself is read and
// replaced through WholeFile.

#include "platform/Profile.h"

#include <new>
#include <vector>

#include "platform/WholeFile.h"

#include "platform/AsciiText.h"

namespace platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// One line of the file. Offsets are into the whole file content.
struct Line {
    enum Kind { Other, Header, Key } kind = Other;
    std::size_t begin = 0;       // first byte of the line
    std::size_t end = 0;         // one past the line's last byte, "\n" included
    bool hasNewline = false;     // false only for a last line without one
    std::string_view name;       // section name (Header) or key name (Key)
    std::string_view value;      // Key: the trimmed value
    std::size_t valueBegin = 0;  // Key: offset where the value starts
};

Line ClassifyLine(std::string_view content, std::size_t begin, std::size_t end, bool hasNewline) {
    Line line;
    line.begin = begin;
    line.end = end;
    line.hasNewline = hasNewline;
    std::size_t textEnd = hasNewline ? end - 1 : end;
    std::string_view text = content.substr(begin, textEnd - begin);
    std::size_t lead = 0;
    while (lead < text.size() && IsBlank(text[lead])) ++lead;
    std::string_view rest = text.substr(lead);
    if (rest.empty() || rest.front() == ';' || rest.front() == '#') return line;
    if (rest.front() == '[') {
        // The name runs to the last "]" of the line; anything after it is ignored.
        std::size_t close = rest.rfind(']');
        if (close == std::string_view::npos) return line;
        line.kind = Line::Header;
        line.name = Trim(rest.substr(1, close - 1));
        return line;
    }
    std::size_t eq = rest.find('=');
    if (eq == std::string_view::npos) return line;
    line.kind = Line::Key;
    line.name = Trim(rest.substr(0, eq));
    std::size_t v = begin + lead + eq + 1;
    // The CR of a CR LF ending belongs to no value, not even an empty one: a
    // write puts it back after the new value.
    const std::size_t valueEnd = hasNewline && textEnd > begin && content[textEnd - 1] == '\r' ? textEnd - 1 : textEnd;
    while (v < valueEnd && IsBlank(content[v])) ++v;
    line.valueBegin = v;
    line.value = Trim(content.substr(v, textEnd - v));
    return line;
}

// Splits the content into classified lines. A UTF-8 byte order mark is part of
// the first line's bytes but not of its text.
std::vector<Line> ParseLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t pos = 0;
    std::size_t skip = content.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < content.size()) {
        std::size_t nl = content.find('\n', pos);
        bool hasNewline = nl != std::string_view::npos;
        std::size_t end = hasNewline ? nl + 1 : content.size();
        Line line = ClassifyLine(content, pos + skip, end, hasNewline);
        line.begin = pos;
        lines.push_back(line);
        skip = 0;
        pos = end;
    }
    return lines;
}

// The profile functions hand values out as C strings from a fixed buffer.
std::string FinishValue(std::string_view value) {
    std::size_t nul = value.find('\0');
    if (nul != std::string_view::npos) value = value.substr(0, nul);
    if (value.size() > MaxProfileValue) value = value.substr(0, MaxProfileValue);
    return std::string(value);
}

bool HasByte(std::string_view s, std::string_view bytes) {
    return s.find_first_of(bytes) != std::string_view::npos;
}

// The line ending of the file's first line; LF when there is none.
std::string_view LineEnding(std::string_view content) {
    std::size_t nl = content.find('\n');
    if (nl != std::string_view::npos && nl > 0 && content[nl - 1] == '\r') return "\r\n";
    return "\n";
}

std::string BuildContent(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view value) {
    std::vector<Line> lines = ParseLines(content);
    std::string_view eol = LineEnding(content);
    std::string newLine = std::string(key) + "=" + std::string(value) + std::string(eol);

    // First key line in a matching section: replace its value.
    const Line* firstHeader = nullptr;  // first header of the section
    const Line* insertAfter = nullptr;  // last key line of that first section
    bool inSection = false;
    bool inFirst = false;
    for (const Line& line : lines) {
        if (line.kind == Line::Header) {
            inSection = SameAsciiText(line.name, section);
            inFirst = inSection && firstHeader == nullptr;
            if (inFirst) {
                firstHeader = &line;
                insertAfter = &line;
            }
            continue;
        }
        if (!inSection || line.kind != Line::Key) continue;
        if (inFirst) insertAfter = &line;
        if (SameAsciiText(line.name, key)) {
            std::string out(content.substr(0, line.valueBegin));
            out += value;
            std::size_t textEnd = line.hasNewline ? line.end - 1 : line.end;
            if (line.hasNewline && textEnd > line.begin && content[textEnd - 1] == '\r') out += '\r';
            if (line.hasNewline) out += '\n';
            out += content.substr(line.end);
            return out;
        }
    }

    if (insertAfter != nullptr) {
        std::string out(content.substr(0, insertAfter->end));
        if (!insertAfter->hasNewline) out += eol;
        out += newLine;
        out += content.substr(insertAfter->end);
        return out;
    }

    // New section at the end, set off by a blank line.
    std::string out(content);
    if (!lines.empty()) {
        const Line& last = lines.back();
        if (!last.hasNewline) out += eol;
        std::size_t textEnd = last.hasNewline ? last.end - 1 : last.end;
        if (!Trim(content.substr(last.begin, textEnd - last.begin)).empty()) out += eol;
    }
    out += "[";
    out += section;
    out += "]";
    out += eol;
    out += newLine;
    return out;
}

// Anything that would end a line, close a header early or split the key would
// corrupt the file's structure. Section and key come trimmed.
bool RefusedForWriting(std::string_view section, std::string_view key, std::string_view value) {
    using namespace std::string_view_literals;
    return key.empty() || HasByte(section, "\r\n\0]"sv) || HasByte(key, "\r\n\0="sv) || HasByte(value, "\r\n\0"sv) ||
           key.front() == '[' || key.front() == ';' || key.front() == '#';
}

// The default comes back as the profile functions return it: without
// trailing blanks and cut like a value.
std::string DefaultValue(std::string_view defaultValue) {
    while (!defaultValue.empty() && IsBlank(defaultValue.back())) defaultValue.remove_suffix(1);
    return FinishValue(defaultValue);
}

}  // namespace

std::string ProfileValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view defaultValue) {
    section = Trim(section);
    key = Trim(key);
    if (key.empty()) return DefaultValue(defaultValue);
    bool inSection = false;
    for (const Line& line : ParseLines(content)) {
        if (line.kind == Line::Header) {
            inSection = SameAsciiText(line.name, section);
        } else if (inSection && line.kind == Line::Key && SameAsciiText(line.name, key)) {
            std::string_view value = line.value;
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
                value = value.substr(1, value.size() - 2);
            return FinishValue(value);
        }
    }
    return DefaultValue(defaultValue);
}

std::optional<std::string> ProfileWithValue(std::string_view content, std::string_view section, std::string_view key,
                                            std::string_view value) {
    section = Trim(section);
    key = Trim(key);
    if (RefusedForWriting(section, key, value)) return std::nullopt;
    return BuildContent(content, section, key, value);
}

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    if (Trim(key).empty() || path.empty()) return DefaultValue(defaultValue);
    std::string content;
    if (ReadWholeFile(path, MaxProfileFileSize, content) != WholeFileRead::Ok) return DefaultValue(defaultValue);
    return ProfileValue(content, section, key, defaultValue);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    if (path.empty() || RefusedForWriting(Trim(section), Trim(key), value)) return false;

    std::string content;
    WholeFileRead read = ReadWholeFile(path, MaxProfileFileSize, content);
    if (read == WholeFileRead::Unusable) return false;
    bool exists = read == WholeFileRead::Ok;

    try {
        const std::string updated = *ProfileWithValue(content, section, key, value);
        if (exists && updated == content) return true;
        return ReplaceWholeFile(path, updated);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
