/*
 * Joins the 32-bit halves that Win32 hands out into 64-bit values and shifts them between the two
 * epochs. TicksOf and FileTimeOfTicks undo each other, and the FileTime conversions build on them.
 * FileInfoOf takes loose fields, so lookups by path, by handle and by folder listing can share it.
 */
#pragma once
// Conversions between the system's FILETIME (100 ns since 1601-01-01 UTC) and
// FileTime (since 1970), shared by the win32 file and clock units.

#include <cstdint>

#include <windows.h>

#include "platform/FileInfo.h"

namespace platform {

// 100-ns intervals from 1601-01-01 to 1970-01-01.
constexpr std::int64_t UnixEpochTicks = 116444736000000000LL;

inline std::int64_t TicksOf(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

inline FILETIME FileTimeOfTicks(std::int64_t ticks) {
    FILETIME time;
    time.dwLowDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
    time.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    return time;
}

inline FileTime ToFileTime(const FILETIME& time) {
    const std::int64_t since1970 = TicksOf(time) - UnixEpochTicks;
    std::int64_t seconds = since1970 / 10000000;
    std::int64_t rest = since1970 % 10000000;
    // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 tick gives 0 s
    // and -1, corrected to -1 s and 9999999 ticks, or 999999900 ns.
    if (rest < 0) {
        rest += 10000000;
        --seconds;
    }
    return FileTime{seconds, static_cast<std::int32_t>(rest * 100)};
}

// Nanoseconds below a full 100 are dropped, as a tick cannot hold them.
inline FILETIME ToSystemFileTime(const FileTime& time) {
    return FileTimeOfTicks(time.Seconds * 10000000 + time.Nanoseconds / 100 + UnixEpochTicks);
}

inline FileInfo FileInfoOf(DWORD attributes, DWORD sizeHigh, DWORD sizeLow, const FILETIME& lastWrite) {
    FileInfo info;
    info.IsDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    info.Size = static_cast<std::int64_t>((static_cast<std::uint64_t>(sizeHigh) << 32) | sizeLow);
    info.LastWrite = ToFileTime(lastWrite);
    return info;
}

}  // namespace platform
