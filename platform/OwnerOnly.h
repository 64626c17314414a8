#pragma once
// Files that only their owner may use, such as the configuration file once it
// holds the password's hash. Linux: the permission bits of group and others;
// Windows: an access list of the user alone, not inherited from the folder.

#include <string>

namespace platform {

// Whether anyone besides the file's owner (and on Windows the system and
// its administrators) may read or change the file. False when it is missing.
bool OthersMayUseFile(const std::string& path);

// Takes every access to the file away from anyone but its owner; the owner
// keeps what it had (Linux) or gets full access (Windows). A symbolic link's
// target is what changes. False when the file is missing or cannot be changed.
bool RestrictToOwner(const std::string& path);

}  // namespace platform
