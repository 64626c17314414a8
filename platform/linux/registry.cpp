// The registry on Linux: every key is a folder below
// $XDG_CONFIG_HOME/vireon-registry/<root>/, named by its path's parts in lower
// case; its values live in the file "values" inside it, replaced atomically
// (temporary file + rename) under the key's lock file, so readers always see a
// whole file.
//
// File "values": the line "VREG1", then per value one line
// "<name length> <type> <data length>" followed by the name and the data bytes
// and a line feed.

#include "platform/registry.h"

#include "platform/AsciiText.h"
#include "platform/SpecialFolder.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

namespace platform {

namespace {

// WriteEntries puts this first and ReadEntries insists on it, so an empty "values" file counts as
// damaged, not as a key without values.
constexpr const char* FileHeader = "VREG1\n";

// One value as stored. Entries keep the order of the file, and a rewrite preserves it.
struct Entry {
    std::string name;
    RegistryValue value;
};

// Throws when there is no configuration folder; OpenForReading turns that into "no key", while
// Create lets it reach the caller.
std::string RootFolder(RegistryRoot) {
    std::string base = GetSpecialFolderPath(FolderAppData, true);
    if (base.empty()) throw ERegistryException("no configuration folder for the registry");
    return base + "/vireon-registry/hkey_current_user";
}

// The key's folder below the root; false for a path that names no key (empty
// parts are skipped as the registry does; ".", ".." and "/" cannot name one).
bool KeyFolder(const std::string& root, const std::string& path, std::string& folder) {
    folder = root;
    std::size_t start = 0;
    bool any = false;
    // The bound is inclusive so that a path ending in a backslash yields one last empty part,
    // which is skipped. "\Software\\App" splits into "", "Software", "", "App" and adds
    // "/software/app" to the root.
    while (start <= path.size()) {
        std::size_t end = path.find('\\', start);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        if (part == "." || part == ".." || part.find('/') != std::string::npos || part.find('\0') != std::string::npos)
            return false;
        // Two appends rather than "/" + part: GCC 12 warns (-Wrestrict,
        // wrongly) about the copy inside that operator+.
        folder += '/';
        folder += AsciiLower(part);
        any = true;
    }
    // An empty path or one of backslashes alone names no key, so the root folder itself is never
    // opened as one.
    return any;
}

// Uses lstat, so a symbolic link in the last place does not count as a folder, even when it points
// to one.
bool IsFolder(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Makes each leading part in turn, parents first: "/a/b" gives "/a" at position 2 and "/a/b" at
// position 4. Starting at 1 skips the empty part before the leading slash. Parts that exist are
// accepted, so two processes may create the same key at once.
void CreateFolders(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
                throw ERegistryException("cannot create the registry key folder " + part + ": " + std::strerror(errno));
        }
    }
    // EEXIST is also reported for a plain file or a link of that name, so the result still has to
    // be checked.
    if (!IsFolder(path)) throw ERegistryException("the registry key folder " + path + " is not a folder");
}

// Reads the digits up to the separator and moves pos past it. Signs, blanks and an empty number
// fail, and the limit of 19 digits keeps the value within 64 bits. On failure value may be half
// built, so callers must not use it.
bool ReadNumber(const std::string& text, std::size_t& pos, char end, std::uint64_t& value) {
    std::size_t stop = text.find(end, pos);
    if (stop == std::string::npos || stop == pos || stop - pos > 19) return false;
    value = 0;
    for (std::size_t i = pos; i < stop; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    pos = stop + 1;
    return true;
}

// Needs no lock for reading alone, since a rename swaps the whole file. A caller that writes the
// list back must hold the KeyLock from before this call, or it would undo changes made in between.
std::vector<Entry> ReadEntries(const std::string& folder) {
    std::vector<Entry> entries;
    std::string file = folder + "/values";
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        // A key that has never had a value has no file yet; that is an empty list, not an error.
        if (errno == ENOENT) return entries;
        throw ERegistryException("cannot read " + file + ": " + std::strerror(errno));
    }
    std::string text;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // Kept aside because close may overwrite errno.
            int error = errno;
            ::close(fd);
            throw ERegistryException("cannot read " + file + ": " + std::strerror(error));
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);

    const std::size_t headerLength = std::strlen(FileHeader);
    if (text.compare(0, headerLength, FileHeader) != 0) throw ERegistryException("damaged registry file " + file);
    std::size_t pos = headerLength;
    while (pos < text.size()) {
        std::uint64_t nameLength = 0, type = 0, dataLength = 0;
        // The order matters: each length is compared with the bytes left before it is added to
        // pos, so huge numbers cannot wrap the sums. The last two tests demand the line feed after
        // the data.
        if (!ReadNumber(text, pos, ' ', nameLength) || !ReadNumber(text, pos, ' ', type) ||
            !ReadNumber(text, pos, '\n', dataLength) || type > 0xFFFFFFFFu || nameLength > text.size() - pos ||
            dataLength > text.size() - pos - nameLength || pos + nameLength + dataLength >= text.size() ||
            text[pos + nameLength + dataLength] != '\n')
            throw ERegistryException("damaged registry file " + file);
        Entry entry;
        entry.name = text.substr(pos, nameLength);
        entry.value.type = static_cast<RegistryType>(type);
        entry.value.data = text.substr(pos + nameLength, dataLength);
        // For "4 1 3\nNameabc\n" pos stands at the "N" here; the name takes 4 bytes, the data 3
        // and the line feed 1, so it moves on by 8. Lengths rather than separators mark the ends,
        // so names and data may contain line feeds and zero bytes.
        pos += nameLength + dataLength + 1;
        entries.push_back(std::move(entry));
    }
    return entries;
}

// Replaces the complete list, so entries must hold every value that is to survive. The caller
// holds the KeyLock.
void WriteEntries(const std::string& folder, const std::vector<Entry>& entries) {
    std::string text = FileHeader;
    for (const Entry& e : entries) {
        text += std::to_string(e.name.size()) + " " + std::to_string(static_cast<std::uint32_t>(e.value.type)) + " " +
                std::to_string(e.value.data.size()) + "\n";
        text += e.name;
        text += e.value.data;
        text += "\n";
    }
    // Made in the key's own folder because rename cannot cross file systems. mkostemp fills in the
    // X's in place, hence the writable copy, which later serves as the name for rename and unlink.
    std::string temporary = folder + "/.values.XXXXXX";
    std::vector<char> name(temporary.begin(), temporary.end());
    name.push_back('\0');
    int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) throw ERegistryException("cannot write the registry key " + folder + ": " + std::strerror(errno));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            ok = false;
        else
            done += static_cast<std::size_t>(n);
    }
    // Saved at once, as the close and unlink below may change errno before the message is built.
    int error = errno;
    // The bytes must reach the disk before the rename; otherwise a crash could leave "values"
    // naming a file whose content was never stored.
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        error = errno;
    }
    ::close(fd);
    if (ok && ::rename(name.data(), (folder + "/values").c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        throw ERegistryException("cannot write the registry key " + folder + ": " + std::strerror(error));
    }
}

// Serialises read-modify-write cycles of one key between threads and processes.
class KeyLock {
public:
    // Locks a file of its own rather than "values": each write puts a new file in that place, and
    // a lock on the old one would no longer keep anybody out. Waits without a time limit. Because
    // every KeyLock opens the file anew, two threads of one process exclude each other as well,
    // and a thread that takes the same key's lock twice blocks itself.
    explicit KeyLock(const std::string& folder) {
        fd_ = ::open((folder + "/.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd_ < 0) throw ERegistryException("cannot lock the registry key " + folder + ": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            if (errno != EINTR) {
                int error = errno;
                ::close(fd_);
                throw ERegistryException("cannot lock the registry key " + folder + ": " + std::strerror(error));
            }
        }
    }
    // Closing releases the lock; the lock file stays for the next user.
    ~KeyLock() { ::close(fd_); }
    KeyLock(const KeyLock&) = delete;
    KeyLock& operator=(const KeyLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace

// Creates no key: an invalid path and a missing folder both give nullopt.
std::optional<RegistryKey> RegistryKey::OpenForReading(RegistryRoot root, const std::string& path) {
    std::string folder;
    std::string base;
    try {
        base = RootFolder(root);
    } catch (const ERegistryException&) {
        return std::nullopt;
    }
    if (!KeyFolder(base, path, folder) || !IsFolder(folder)) return std::nullopt;
    return RegistryKey(folder, false);
}

// Also opens a key that already exists, leaving its values alone.
RegistryKey RegistryKey::Create(RegistryRoot root, const std::string& path) {
    std::string folder;
    if (!KeyFolder(RootFolder(root), path, folder)) throw ERegistryException("invalid registry key name: " + path);
    CreateFolders(folder);
    return RegistryKey(folder, true);
}

// Reads the file anew on each call, so changes by other processes show up at once. A damaged file
// raises an exception instead of passing for a missing value.
std::optional<RegistryValue> RegistryKey::ReadValue(const std::string& name) const {
    for (Entry& e : ReadEntries(folder_))
        if (SameAsciiText(e.name, name)) return std::move(e.value);
    return std::nullopt;
}

void RegistryKey::WriteValue(const std::string& name, const RegistryValue& value) {
    if (!writable_) throw ERegistryException("the registry key was opened for reading");
    // Taken before the read and held until after the write; with a later lock, two writers could
    // start from the same list and one change would be lost.
    KeyLock lock(folder_);
    std::vector<Entry> entries = ReadEntries(folder_);
    bool replaced = false;
    for (Entry& e : entries) {
        if (SameAsciiText(e.name, name)) {
            e.value = value;  // the name keeps the spelling it was created with
            replaced = true;
            break;
        }
    }
    if (!replaced) entries.push_back(Entry{name, value});
    WriteEntries(folder_, entries);
}

// Rewrites the file only when the name was found. Removing the last value leaves a file with just
// the header line, and the key remains.
bool RegistryKey::DeleteValue(const std::string& name) {
    if (!writable_) throw ERegistryException("the registry key was opened for reading");
    KeyLock lock(folder_);
    std::vector<Entry> entries = ReadEntries(folder_);
    for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (SameAsciiText(it->name, name)) {
            // The erase invalidates the iterator, so the loop must be left here.
            entries.erase(it);
            WriteEntries(folder_, entries);
            return true;
        }
    }
    return false;
}

}  // namespace platform
