/*
 * Tells what a path names (kind, size, last write) and what time it is, in UTC or local
 * milliseconds since 1970. Lookups and clocks both rely on FileTimes.h to turn the system's ticks
 * into time since 1970.
 */
#include "platform/FileInfo.h"

#include <windows.h>

#include "platform/win32/FileTimes.h"

namespace platform {

std::optional<FileInfo> FindFile(const std::string& path) {
    if (path.empty()) return std::nullopt;
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
    return FileInfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
}

// The bias is UTC minus local time in minutes: a zone one hour ahead of UTC, with one more in
// summer, gives -60 and then -60 + -60 = -120.
int ZoneBiasMinutes() {
    TIME_ZONE_INFORMATION zone{};
    switch (::GetTimeZoneInformation(&zone)) {
    case TIME_ZONE_ID_STANDARD: return static_cast<int>(zone.Bias + zone.StandardBias);
    case TIME_ZONE_ID_DAYLIGHT: return static_cast<int>(zone.Bias + zone.DaylightBias);
    case TIME_ZONE_ID_UNKNOWN: return static_cast<int>(zone.Bias);
    default: return 0;
    }
}

std::int64_t UtcNowMilliseconds() {
    FILETIME now{};
    ::GetSystemTimeAsFileTime(&now);
    return (TicksOf(now) - UnixEpochTicks) / 10000;
}

std::int64_t LocalNowMilliseconds() {
    SYSTEMTIME local{};
    ::GetLocalTime(&local);
    FILETIME asFile{};
    if (!::SystemTimeToFileTime(&local, &asFile)) return UtcNowMilliseconds();
    return (TicksOf(asFile) - UnixEpochTicks) / 10000;
}

}  // namespace platform
