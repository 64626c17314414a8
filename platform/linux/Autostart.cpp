/*
 * Keeps one desktop entry in the autostart folder below the user's configuration folder, which the
 * desktop runs at login. A command goes through two layers of escaping: AutostartCommand quotes it
 * for the Exec key, then Write escapes the whole value for the file. Read undoes only the second
 * layer, so it yields text in the form AutostartCommand builds, ready for SameAutostartCommand.
 * Nothing is cached: Read, Write and Remove each work out the path anew and go to the disk.
 */
#include "platform/Autostart.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SpecialFolder.h"

namespace platform {
namespace {

// 1 MiB; Read treats a larger file as no entry at all.
constexpr std::size_t MaxEntrySize = 1 << 20;
constexpr std::string_view Group = "[Desktop Entry]";

// Escapes of a desktop entry's string values.
std::string EscapeValue(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

// Undoes EscapeValue in a single pass, taking each backslash together with the character after it:
// two backslashes and an n become one backslash and an n, not a line break. Unknown escapes and a
// lone backslash at the end stay as they are.
std::string UnescapeValue(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            out += text[i];
            continue;
        }
        switch (char c = text[++i]) {
        case 's': out += ' '; break;
        case 'n': out += '\n'; break;
        case 't': out += '\t'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: out += '\\'; out += c;
        }
    }
    return out;
}

// Returns a view into the caller's text, so that text must outlive it. Dropping a trailing '\r'
// lets files with CRLF line ends parse too.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

}  // namespace

// Program /opt/a$b%c with argument -x gives "/opt/a\$b%%c" -x, the quotes included.
std::string AutostartCommand(std::string_view program, std::string_view argument) {
    // Inside double quotes an Exec key reserves '"', '`', '$' and '\'; '%'
    // starts a field code anywhere and is doubled.
    std::string out = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += "\" ";
    for (char c : argument) {
        if (c == '%') out += '%';
        out += c;
    }
    return out;
}

// Compares the exact text: commands that differ only in blanks or quoting count as different.
bool SameAutostartCommand(std::string_view a, std::string_view b) {
    return a == b;
}

AutostartEntry::AutostartEntry(std::string name, std::string id) : name_(std::move(name)), id_(std::move(id)) {}

std::string AutostartEntry::Path() const {
    std::string config = GetSpecialFolderPath(FolderAppData, false);
    if (config.empty()) return {};
    return config + "/autostart/" + id_ + ".desktop";
}

std::optional<std::string> AutostartEntry::Read() const {
    std::string path = Path();
    if (path.empty()) return std::nullopt;
    // Only a regular file is read: opening a FIFO of that name would block.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::size_t>(st.st_size) > MaxEntrySize)
        return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;

    // Being optional, it tells an empty Exec value from none, so an empty first one still keeps
    // later ones out.
    std::optional<std::string> exec;
    bool inGroup = false, hidden = false;
    std::string line;
    while (std::getline(in, line)) {
        std::string_view l = Trim(line);
        if (l.empty() || l.front() == '#') continue;
        if (l.front() == '[') {
            inGroup = l == Group;
            continue;
        }
        if (!inGroup) continue;
        auto eq = l.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view key = Trim(l.substr(0, eq));
        std::string_view value = Trim(l.substr(eq + 1));
        // The first occurrence of a key counts.
        if (key == "Exec" && !exec) exec = UnescapeValue(value);
        // Hidden=true is how a desktop entry says it was deleted.
        if (key == "Hidden") hidden = value == "true";
    }
    // Decided only after the last line, because Hidden may follow Exec.
    if (hidden) return std::nullopt;
    return exec;
}

bool AutostartEntry::Write(std::string_view command) const {
    std::string config = GetSpecialFolderPath(FolderAppData, true);
    if (config.empty()) return false;
    std::string folder = config + "/autostart";
    // Creates just the last level; a folder that is already there is fine.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    std::string path = folder + "/" + id_ + ".desktop";

    std::ostringstream text;
    text << Group << "\n"
         << "Type=Application\n"
         << "Name=" << EscapeValue(name_) << "\n"
         << "Exec=" << EscapeValue(command) << "\n"
         << "Terminal=false\n";
    std::string content = text.str();

    // A new file renamed over the old one: the desktop never reads half an entry.
    std::string temp = folder + "/." + id_ + ".desktop.XXXXXX";
    // The temporary file lies in the same folder because rename cannot cross file systems.
    // mkostemp creates it with mode 0600, hence the fchmod.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) return false;
    bool ok = ::fchmod(fd, 0644) == 0;
    std::size_t done = 0;
    // write may take only part of the data, so the loop goes on from `done`.
    while (ok && done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // close can still report a failed write, so it comes before the rename; on failure the old
    // entry stays in place.
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), path.c_str()) != 0) ok = false;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool AutostartEntry::Remove() const {
    std::string path = Path();
    if (path.empty()) return true;
    // An entry that is already gone counts as removed.
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

}  // namespace platform
