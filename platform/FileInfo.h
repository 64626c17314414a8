#pragma once
// File facts (existence, kind, size, last-write time) and the local clock.

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// A point in time in UTC: seconds and nanoseconds since 1970-01-01 00:00.
struct FileTime {
    std::int64_t Seconds = 0;
    std::int32_t Nanoseconds = 0;

    bool operator==(const FileTime&) const = default;
    std::int64_t Milliseconds() const { return Seconds * 1000 + Nanoseconds / 1000000; }
};

struct FileInfo {
    bool IsDirectory = false;
    std::int64_t Size = 0;
    FileTime LastWrite;

    bool operator==(const FileInfo&) const = default;
};

// Looks a path up (files and directories alike); nullopt when nothing is there.
std::optional<FileInfo> FindFile(const std::string& path);

// Minutes to add to local time to get UTC, as in effect right now (daylight
// saving included). 0 when the system cannot tell.
int ZoneBiasMinutes();

// The current local wall-clock time in milliseconds since 1970-01-01 00:00
// local time.
std::int64_t LocalNowMilliseconds();

// The current time in milliseconds since 1970-01-01 00:00 UTC.
std::int64_t UtcNowMilliseconds();

}  // namespace platform
