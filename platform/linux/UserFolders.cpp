#include "platform/UserFolders.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string_view>

#include "platform/FileSystem.h"
#include "platform/SpecialFolder.h"

namespace platform {
namespace {

struct StandardFolder {
    std::string_view key;       // of user-dirs.dirs, between "XDG_" and "_DIR"
    std::string_view fallback;  // below the home folder, when the file does not name it
};

constexpr StandardFolder StandardFolders[] = {
    {"DESKTOP", "Desktop"}, {"DOCUMENTS", "Documents"}, {"DOWNLOAD", "Downloads"},
    {"MUSIC", "Music"},     {"PICTURES", "Pictures"},   {"VIDEOS", "Videos"},
};

// The value of one line `XDG_<key>_DIR="..."`: a double-quoted text in which
// "\" escapes the next character, starting with "$HOME" or "/". nullopt for
// anything else, which the file's readers ignore.
std::optional<std::string> LineValue(std::string_view line, std::string_view key, const std::string& home) {
    const std::string name = "XDG_" + std::string(key) + "_DIR=";
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string_view::npos || line.substr(start, name.size()) != name) return std::nullopt;
    std::string_view quoted = line.substr(start + name.size());
    const std::size_t close = quoted.rfind('"');
    if (quoted.empty() || quoted.front() != '"' || close == 0 || close == std::string_view::npos) return std::nullopt;
    std::string value;
    for (std::size_t i = 1; i < close; ++i) {
        if (quoted[i] == '\\' && i + 1 < close) ++i;
        value += quoted[i];
    }
    if (value.rfind("$HOME", 0) == 0 && (value.size() == 5 || value[5] == '/')) return home + value.substr(5);
    if (!value.empty() && value.front() == '/') return value;
    return std::nullopt;
}

// The folder of every standard folder, as user-dirs.dirs names it or by its
// usual name below the home folder. A later line of the file wins.
std::vector<std::string> NamedFolders(const std::string& home) {
    std::vector<std::string> folders;
    for (const StandardFolder& folder : StandardFolders) folders.push_back(home + "/" + std::string(folder.fallback));
    const std::string config = GetSpecialFolderPath(FolderAppData, false);
    if (config.empty()) return folders;
    std::ifstream file(config + "/user-dirs.dirs");
    std::string line;
    while (std::getline(file, line)) {
        for (std::size_t i = 0; i < std::size(StandardFolders); ++i)
            if (auto value = LineValue(line, StandardFolders[i].key, home)) folders[i] = *value;
    }
    return folders;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::vector<std::string> UserStandardFolders() {
    std::string home = GetSpecialFolderPath(FolderProfile, false);
    while (home.size() > 1 && home.back() == '/') home.pop_back();
    std::vector<std::string> found;
    if (home.empty()) return found;
    const std::string realHome = RealPath(home);
    std::vector<std::string> reals;
    for (std::string folder : NamedFolders(home)) {
        while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
        const std::string real = RealPath(folder);
        // The desktop switches a folder off by naming the home folder.
        if (!IsFolder(folder) || real.empty() || real == realHome) continue;
        if (std::find(reals.begin(), reals.end(), real) != reals.end()) continue;
        reals.push_back(real);
        found.push_back(folder);
    }
    return found;
}

}  // namespace platform
