#pragma once
// The user's local clock and number format, as shown to people: the local
// wall-clock time of a file time and the decimal separator of the locale.

#include <optional>
#include <string>

#include "platform/FileInfo.h"

namespace platform {

// A local calendar date and time of day.
struct LocalDateTime {
    int Year = 0;
    int Month = 0;  // 1..12
    int Day = 0;    // 1..31
    int Hour = 0;
    int Minute = 0;
    int Second = 0;
    int Milliseconds = 0;  // 0..999
};

// The local wall-clock time at the UTC moment `time`, with the zone offset in
// effect at that moment (daylight saving included); nullopt when the system
// cannot convert it.
std::optional<LocalDateTime> ToLocalDateTime(const FileTime& time);

// The decimal separator of the user's number format (Linux: LC_NUMERIC of the
// environment; "." when the locale is not installed). The process's own number
// format is left as it is.
std::string UserDecimalSeparator();

}  // namespace platform
