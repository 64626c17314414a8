#pragma once
// File facts from a stat record, shared by the Linux file units.

#include <sys/stat.h>

#include "platform/FileInfo.h"

namespace platform {

inline FileInfo FileInfoOfStat(const struct stat& st) {
    FileInfo info;
    info.IsDirectory = S_ISDIR(st.st_mode);
    info.Size = static_cast<std::int64_t>(st.st_size);
    info.LastWrite.Seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.LastWrite.Nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    return info;
}

}  // namespace platform
