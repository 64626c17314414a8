#pragma once
// The standard folders a desktop gives every user for their own files.

#include <string>
#include <vector>

namespace platform {

// The user's Desktop, Documents, Downloads, Music, Pictures and Videos
// folders as the desktop names them (Linux: the XDG user folders of
// user-dirs.dirs, with the usual names below the home folder for those it does
// not list; Windows: the Known Folders), in that order. Only folders that
// exist, each once, and never the home folder itself (where the desktop puts a
// folder it has switched off).
std::vector<std::string> UserStandardFolders();

}  // namespace platform
