/*
 * Tests and strips a file's group and other permission bits, following symbolic links.
 */
#include "platform/OwnerOnly.h"

#include <sys/stat.h>

namespace platform {

bool OthersMayUseFile(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    return (info.st_mode & (S_IRWXG | S_IRWXO)) != 0;
}

bool RestrictToOwner(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return false;
    // The mask never adds owner rights: 0644 becomes 0600, 0755 becomes 0700.
    return ::chmod(path.c_str(), info.st_mode & S_IRWXU) == 0;
}

}  // namespace platform
