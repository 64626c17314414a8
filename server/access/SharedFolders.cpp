#include "server/access/SharedFolders.h"

#include <string_view>

#include "common/ConfigKeys.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/UserFolders.h"

namespace {

// Whether an entry of the resolved path `real` from names[first] on is hidden
// or a store of secrets. A store of several names counts when its last name
// lies there, so that sharing ".config" still keeps its browser profiles out.
bool HoldsHiddenOrSecret(const std::string& real, std::size_t first) {
    const std::vector<std::string_view> names = platform::PathNames(real);
    for (std::size_t i = first; i < names.size(); ++i) {
        const std::size_t end = static_cast<std::size_t>(names[i].data() - real.data()) + names[i].size();
        if (platform::IsHiddenEntry(real.substr(0, end))) return true;
        if (platform::SecretStoreEndsAt(names, i)) return true;
    }
    return false;
}

}  // namespace

TSharedFolders::TSharedFolders(std::vector<std::string> configured) {
    if (configured.empty()) configured = platform::UserStandardFolders();
    for (std::string& folder : configured) {
        // A relative entry would name a place that depends on the server's
        // current folder (and the search application ignores it).
        if (!platform::IsAbsolutePath(folder)) continue;
        std::string real = platform::RealPath(folder);
        if (!real.empty()) roots_.push_back({folder, std::move(real)});
        folders_.push_back(std::move(folder));
    }
}

TSharedFolders TSharedFolders::Read(const ConfigFile* iniFile) {
    return TSharedFolders(iniFile ? iniFile->ReadFolderList(ConfigKeys::Dirs) : std::vector<std::string>());
}

std::string TSharedFolders::ServedPath(const std::string& path) const {
    if (path.find('\0') != std::string::npos) return {};
    std::string real = platform::RealPath(path);
    if (real.empty()) return {};
    // The names of the shared folder itself are the owner's choice; only
    // what lies below it is looked at.
    for (const Root& root : roots_)
        if (platform::PathIsAtOrBelow(real, root.Real) &&
            !HoldsHiddenOrSecret(real, platform::PathNames(root.Real).size()))
            return real;
    return {};
}

std::string TSharedFolders::ServedEntry(const std::string& servedFolder, const std::string& name) const {
    if (name.empty() || name.find('\0') != std::string::npos) return {};
    const std::string child = ChildPath(servedFolder, name);
    const std::string real = platform::RealPath(child);
    if (real.empty()) return {};
    // Reached without a link, the entry adds one name to a folder that has
    // passed; anything else (a link, a shared folder inside another) takes
    // the whole rule.
    if (real == child && !HoldsHiddenOrSecret(real, platform::PathNames(real).size() - 1)) return real;
    return ServedPath(child);
}

std::optional<TSharedFolders::Root> TSharedFolders::RootOf(const std::string& real) const {
    const Root* innermost = nullptr;
    for (const Root& root : roots_)
        if (platform::PathIsAtOrBelow(real, root.Real) && (!innermost || root.Real.size() > innermost->Real.size()))
            innermost = &root;
    if (!innermost) return std::nullopt;
    return *innermost;
}

std::string ChildPath(const std::string& folder, const std::string& name) {
    const bool endsWithSeparator =
        !folder.empty() && platform::PathSeparators.find(folder.back()) != std::string_view::npos;
    return endsWithSeparator ? folder + name : platform::JoinPath(folder, name);
}
