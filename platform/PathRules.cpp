/*
 * Judges paths purely as text, by the host constants of PathRules.h, without touching the file
 * system. PathNames cuts a path into names, and SecretStoreEndsAt matches a run of those names
 * against a fixed list of stores. The other functions test a single name or a whole path, with
 * stricter rules where drive letters exist.
 */
#include "platform/PathRules.h"

#include <array>

#include "platform/AsciiText.h"

namespace platform {
namespace {

// Names that open a device in every folder, with any extension.
bool IsDeviceName(std::string_view name) {
    static constexpr std::array<std::string_view, 6> Plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    // Cut at the first dot, so "nul.tar.gz" is judged as "nul".
    const std::string stem = AsciiLower(name.substr(0, name.find('.')));
    for (std::string_view device : Plain)
        if (stem == device) return true;
    // COM1..COM9 and LPT1..LPT9.
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

// Where secrets are kept below a user's folders. The hidden ones are left out
// as hidden anyway; they stand here too so that the list says what is
// protected whatever "hidden" means on the host.
constexpr std::string_view SecretStores[] = {
    ".ssh",
    ".gnupg",
    ".password-store",
    ".pki",
    ".aws",
    ".kube",
    ".docker",
    ".local/share/keyrings",
    ".mozilla",
    ".thunderbird",
    ".config/google-chrome",
    ".config/chromium",
    ".config/BraveSoftware",
    ".config/microsoft-edge",
    "snap/firefox",
    "snap/chromium",
    "snap/thunderbird",
    "AppData",
    "Application Data",
    "Local Settings",
    "Cookies",
};

// Every name of the stores is ASCII.
bool SameName(std::string_view a, std::string_view b) {
    return FileNamesIgnoreCase ? SameAsciiText(a, b) : a == b;
}

bool StoreEndsAt(std::string_view store, const std::vector<std::string_view>& names, std::size_t last) {
    const std::vector<std::string_view> storeNames = PathNames(store);
    // The size test also keeps the subtraction below from wrapping around when the store has more
    // names than the path has up to `last`.
    if (last >= names.size() || storeNames.size() > last + 1) return false;
    // For ".local/share/keyrings" (three names) and last = 4, the comparison starts at names[2].
    const std::size_t first = last + 1 - storeNames.size();
    for (std::size_t i = 0; i < storeNames.size(); ++i)
        if (!SameName(names[first + i], storeNames[i])) return false;
    return true;
}

}  // namespace

// The returned views point into `path`, whose text must outlive them.
std::vector<std::string_view> PathNames(std::string_view path) {
    std::vector<std::string_view> names;
    std::size_t start = 0;
    // Runs one step past the end, so that the end closes the last name as a separator would.
    for (std::size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && PathSeparators.find(path[i]) == std::string_view::npos) continue;
        // Empty names are dropped: "/a//b/" gives "a" and "b".
        if (i > start) names.push_back(path.substr(start, i - start));
        start = i + 1;
    }
    return names;
}

// Looks only at names ending at `last`; to check a whole path, a caller has to ask for each index.
bool SecretStoreEndsAt(const std::vector<std::string_view>& names, std::size_t last) {
    for (std::string_view store : SecretStores)
        if (StoreEndsAt(store, names, last)) return true;
    return false;
}

bool IsLiteralFileName(std::string_view name) {
    if (name.empty() || name.find_first_of(PathSeparators) != std::string_view::npos) return false;
    if (!HasDriveLetters) return true;
    if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return false;
    // "." and ".." pass here, as they do on hosts without drive letters.
    if (name.back() == '.' && name != "." && name != "..") return false;
    if (name.back() == ' ') return false;
    return !IsDeviceName(name);
}

bool IsAbsolutePath(std::string_view path) {
    const auto isSeparator = [](char c) { return PathSeparators.find(c) != std::string_view::npos; };
    if (!HasDriveLetters) return !path.empty() && isSeparator(path.front());
    const bool drive = path.size() >= 3 && ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
                       path[1] == ':' && isSeparator(path[2]);
    // "C:name" and a single leading separator do not count, since both depend on the current drive
    // or folder.
    return drive || (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]));
}

bool PathIsAtOrBelow(std::string_view path, std::string_view folder) {
    const auto isSeparator = [](char c) { return PathSeparators.find(c) != std::string_view::npos; };
    if (folder.empty()) return false;
    while (!folder.empty() && isSeparator(folder.back())) folder.remove_suffix(1);
    // Only separators: the root folder, which holds every absolute path.
    if (folder.empty()) return !path.empty() && isSeparator(path.front());
    // Must come before the look at path[folder.size()] below, which would otherwise read past the
    // end.
    if (path.size() < folder.size()) return false;
    const std::string_view head = path.substr(0, folder.size());
    if (FileNamesIgnoreCase ? !SameAsciiText(head, folder) : head != folder) return false;
    // The match must stop at a name's end: "/srv/database" begins with "/srv/data", but its next
    // byte is "b", so it is not below it.
    return path.size() == folder.size() || isSeparator(path[folder.size()]);
}

}  // namespace platform
