#include "platform/SpecialFolder.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string HomeFolder() {
    const char* home = ::getenv("HOME");
    if (home != nullptr && home[0] == '/') return home;
    // No usable HOME (e.g. started by a service manager): the password database.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found != nullptr &&
        found->pw_dir != nullptr && found->pw_dir[0] == '/')
        return found->pw_dir;
    return {};
}

// Creates the folder and its missing parents, private to the user like every
// XDG base folder.
void CreateFolders(const std::string& path) {
    for (std::size_t pos = 1; pos <= path.size(); ++pos) {
        if (pos == path.size() || path[pos] == '/') {
            std::string part = path.substr(0, pos);
            if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return;
        }
    }
}

// The XDG base folder named by `variable`, else `fallback` in the home folder.
// Only an absolute value counts; an empty or relative one is ignored as the
// XDG rules require.
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* xdg = ::getenv(variable);
    if (xdg != nullptr && xdg[0] == '/') return xdg;
    std::string home = HomeFolder();
    if (home.empty()) return {};
    return home + (home.back() == '/' ? "" : "/") + fallback;
}

}  // namespace

std::string GetSpecialFolderPath(SpecialFolder folder, bool create) {
    if (folder == FolderProfile) return HomeFolder();
    std::string path;
    if (folder == FolderAppData)
        path = XdgFolder("XDG_CONFIG_HOME", ".config");
    else if (folder == FolderCache)
        path = XdgFolder("XDG_CACHE_HOME", ".cache");
    if (path.empty()) return {};
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (create) CreateFolders(path);
    return path;
}

}  // namespace platform
