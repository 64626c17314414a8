#pragma once
// TSharedFolders: the folders whose files the server shows and sends, and
// whether one path lies in them. They are the "[settings] dirs" of the
// configuration, or the user's standard folders (Desktop, Documents,
// Downloads, Music, Pictures, Videos) while it names none; "dirs=/" shares
// everything on purpose.
//
// A path may be served when its real location (every symbolic link resolved)
// lies in a shared folder's real location and no entry on the way below that
// folder is hidden (a name starting with "."; the hidden attribute on
// Windows) or a store of secrets (keys, keyrings, browser profiles). What a
// "dirs" entry names itself stays shared: with dirs=/home/u/.ssh the files in
// it may be served.

#include <optional>
#include <string>
#include <vector>

#include "common/vireon_util.h"

class TSharedFolders {
public:
    // `configured`: the folders of "[settings] dirs"; when it is empty the
    // user's standard folders are shared instead. An entry that is no
    // absolute path is left out: it shares nothing.
    explicit TSharedFolders(std::vector<std::string> configured);

    // The shared folders as the configuration names them now; without a
    // configuration file, the user's standard folders.
    static TSharedFolders Read(const ConfigFile* iniFile);

    // The shared folders as written (configured) or found (standard), for the
    // search's folder list and for display; empty when none is left.
    const std::vector<std::string>& Folders() const { return folders_; }

    // The real path of the file or folder at `path` when it may be served;
    // empty when it may not, does not exist or cannot be resolved. Opening
    // that real path (without following a link) reads what was checked.
    std::string ServedPath(const std::string& path) const;
    bool MayServe(const std::string& path) const { return !ServedPath(path).empty(); }
    // The same for the entry `name` of `servedFolder`, a path ServedPath
    // gave: only what the entry adds is looked at (its link, its own name),
    // so that listing and walking a folder cost one look-up per entry.
    std::string ServedEntry(const std::string& servedFolder, const std::string& name) const;

    // A shared folder that exists: as written, and its real location.
    struct Root {
        std::string Folder;
        std::string Real;
    };
    const std::vector<Root>& Roots() const { return roots_; }
    // The innermost shared folder whose real location holds `real` (a path
    // ServedPath gave); nullopt when none does.
    std::optional<Root> RootOf(const std::string& real) const;

private:
    std::vector<std::string> folders_;
    std::vector<Root> roots_;  // of the absolute folders that exist
};

// `folder`, a separator unless it ends with one (a root: "/", "C:\\"), and
// `name`.
std::string ChildPath(const std::string& folder, const std::string& name);
