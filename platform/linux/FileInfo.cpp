/*
 * Looks up a file by name, links followed, and tells the current time in milliseconds since 1970,
 * in UTC and shifted to local time.
 */
#include "platform/FileInfo.h"

#include <sys/stat.h>
#include <chrono>
#include <ctime>

#include "platform/linux/StatFacts.h"

namespace platform {

std::optional<FileInfo> FindFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileInfoOfStat(st);
}

namespace {

// UTC offset (seconds east of UTC) in effect at `t`; 0 when unknown.
long GmtOffsetAt(std::time_t t) {
    struct tm local {};
    if (!::localtime_r(&t, &local)) return 0;
    return local.tm_gmtoff;
}

}  // namespace

// Minutes to add to local time to get UTC: two hours east the offset is 7200 seconds, which gives
// -120.
int ZoneBiasMinutes() {
    return static_cast<int>(-GmtOffsetAt(std::time(nullptr)) / 60);
}

std::int64_t UtcNowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t LocalNowMilliseconds() {
    const std::int64_t utcMs = UtcNowMilliseconds();
    const std::time_t secs = static_cast<std::time_t>(utcMs / 1000);
    // The offset is in seconds, so 7200 adds 7200000.
    return utcMs + static_cast<std::int64_t>(GmtOffsetAt(secs)) * 1000;
}

}  // namespace platform
