#pragma once
// Paths of the per-user special folders.

#include <string>

namespace platform {

// The folders a host can name; each backend maps them to its own. A value
// outside the list names no folder.
enum SpecialFolder : int {
    FolderAppData,  // the per-user application-data folder
    FolderProfile,  // the user's own folder (Linux: the home folder)
    FolderCache,    // the per-user folder of data that may be made again (Linux: XDG_CACHE_HOME)
};

// The folder's path, or empty text for a folder this host does not know or
// cannot locate. With create true, the folder (and any missing parent) is
// created when it does not exist; the path comes back even when that fails, so
// that files below it are simply not found.
std::string GetSpecialFolderPath(SpecialFolder folder, bool create);

}  // namespace platform
