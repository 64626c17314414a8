#include "platform/FileInfo.h"

#include <chrono>
#include <ctime>
#include <sys/stat.h>

namespace platform {

std::optional<FileInfo> FindFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    FileInfo info;
    info.IsDirectory = S_ISDIR(st.st_mode);
    info.Size = static_cast<std::int64_t>(st.st_size);
    info.LastWrite.Seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    info.LastWrite.Nanoseconds = static_cast<std::int32_t>(st.st_mtim.tv_nsec);
    return info;
}

namespace {

// UTC offset (seconds east of UTC) in effect at `t`; 0 when unknown.
long GmtOffsetAt(std::time_t t) {
    struct tm local {};
    if (!::localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

int ZoneBiasMinutes() {
    return static_cast<int>(-GmtOffsetAt(std::time(nullptr)) / 60);
}

std::int64_t LocalNowMilliseconds() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const std::int64_t utcMs = duration_cast<milliseconds>(now.time_since_epoch()).count();
    const std::time_t secs = system_clock::to_time_t(now);
    return utcMs + static_cast<std::int64_t>(GmtOffsetAt(secs)) * 1000;
}

}  // namespace platform
