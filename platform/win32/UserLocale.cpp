/*
 * Both functions ask Windows on each call and keep no state of their own, so a change of the
 * user's settings shows at the next call.
 */
#include "platform/UserLocale.h"

#include <windows.h>

#include "platform/win32/FileTimes.h"

namespace platform {

std::optional<LocalDateTime> ToLocalDateTime(const FileTime& time) {
    const FILETIME utc = ToSystemFileTime(time);
    SYSTEMTIME universal{}, local{};
    // The zone's rules for that date, not today's offset.
    if (!::FileTimeToSystemTime(&utc, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return std::nullopt;
    LocalDateTime result;
    result.Year = local.wYear;
    result.Month = local.wMonth;
    result.Day = local.wDay;
    result.Hour = local.wHour;
    result.Minute = local.wMinute;
    result.Second = local.wSecond;
    result.Milliseconds = local.wMilliseconds;
    return result;
}

std::string UserDecimalSeparator() {
    char buffer[8] = {};
    // The returned length counts the terminating zero, so 0 is a failure and 1 an empty separator;
    // both fall back to a point.
    if (::GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, buffer, sizeof buffer) <= 1) return ".";
    return buffer;
}

}  // namespace platform
