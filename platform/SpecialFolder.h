#pragma once
// Paths of the per-user special folders, by the Windows folder identifier.

#include <string>

namespace platform {

// The per-user application-data folder.
constexpr int FolderAppData = 26;
// The user's own folder (Linux: the home folder).
constexpr int FolderProfile = 40;

// The folder's path, or empty text for a folder this host does not know or
// cannot locate. With create true, the folder (and any missing parent) is
// created when it does not exist; the path comes back even when that fails, so
// that files below it are simply not found.
std::string GetSpecialFolderPath(int folder, bool create);

}  // namespace platform
