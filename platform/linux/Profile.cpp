#include "platform/Profile.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    while (v < textEnd && IsBlank(content[v])) ++v;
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

enum class ReadResult { Ok, Missing, Unusable };

// Reads a whole regular file. Missing: the path does not exist. Unusable: it
// exists but is not a regular file, cannot be read, or is too large.
ReadResult ReadWholeFile(const std::string& path, std::string& content, struct stat* info = nullptr) {
    content.clear();
    // O_NONBLOCK: opening a FIFO must not wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Unusable;
    ReadResult result = ReadResult::Ok;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > MaxProfileFileSize) {
        result = ReadResult::Unusable;
    } else {
        if (info) *info = st;
        try {
            content.reserve(static_cast<std::size_t>(st.st_size));
            char buf[65536];
            for (;;) {
                ssize_t n = ::read(fd, buf, sizeof buf);
                if (n < 0) {
                    if (errno == EINTR) continue;
                    result = ReadResult::Unusable;
                    break;
                }
                if (n == 0) break;
                content.append(buf, static_cast<std::size_t>(n));
                if (content.size() > MaxProfileFileSize) {
                    result = ReadResult::Unusable;
                    break;
                }
            }
        } catch (const std::bad_alloc&) {
            result = ReadResult::Unusable;
        }
    }
    ::close(fd);
    if (result != ReadResult::Ok) content.clear();
    return result;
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

// Writes content to a new file beside target and renames it over target.
bool ReplaceFile(const std::string& target, const std::string& content, const struct stat* existing) {
    static std::atomic<unsigned> counter{0};
    std::size_t slash = target.rfind('/');
    std::string prefix = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::string base = target.substr(prefix.size());
    std::string dir = prefix.empty()       ? std::string(".")
                      : prefix.size() == 1 ? prefix
                                           : prefix.substr(0, prefix.size() - 1);

    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        temp = prefix + "." + base + "." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1)) +
               "." + std::to_string(static_cast<unsigned long long>(stamp) % 1000000) + ".tmp";
        // An existing file's permissions are set after creation, so the
        // temporary file is never more open than the file it replaces.
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, existing ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    if (existing) {
        // Keeps the owner when we may (as root); otherwise the file becomes
        // ours, which is all an ordinary user can do.
        if (::fchown(fd, existing->st_uid, existing->st_gid) != 0) {
            // not permitted: keep our own ownership
        }
        ok = ::fchmod(fd, existing->st_mode & 07777) == 0;
    }
    std::size_t done = 0;
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            ok = false;
        } else {
            done += static_cast<std::size_t>(n);
        }
    }
    if (ok && ::fsync(fd) != 0) ok = false;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    // Makes the rename itself durable; a failure here loses nothing.
    int dirFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue) {
    // The default comes back as the profile functions return it: without
    // trailing blanks and cut like a value.
    std::string_view def = defaultValue;
    while (!def.empty() && IsBlank(def.back())) def.remove_suffix(1);

    section = Trim(section);
    key = Trim(key);
    if (key.empty() || path.empty()) return FinishValue(def);

    std::string content;
    if (ReadWholeFile(path, content) != ReadResult::Ok) return FinishValue(def);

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
    return FinishValue(def);
}

bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value) {
    using namespace std::string_view_literals;
    section = Trim(section);
    key = Trim(key);
    // Anything that would end a line, close a header early or split the key
    // would corrupt the file's structure.
    if (path.empty() || key.empty() || HasByte(section, "\r\n\0]"sv) || HasByte(key, "\r\n\0="sv) ||
        HasByte(value, "\r\n\0"sv) || key.front() == '[' || key.front() == ';' || key.front() == '#')
        return false;

    // A symbolic link stays a link: its target is what gets replaced.
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real == nullptr) return false;
        target = real;
        std::free(real);
    }

    std::string content;
    struct stat st {};
    ReadResult read = ReadWholeFile(target, content, &st);
    if (read == ReadResult::Unusable) return false;
    bool exists = read == ReadResult::Ok;

    try {
        std::string updated = BuildContent(content, section, key, value);
        if (exists && updated == content) return true;
        return ReplaceFile(target, updated, exists ? &st : nullptr);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

}  // namespace platform
