/*
 * Turns a time into text in the user's time zone and regional formats. Both entry points share one
 * formatter and differ only in whether a local midnight shows its time.
 */
#include "platform/UserDateTime.h"

#include <windows.h>

#include "platform/FileInfo.h"
#include "platform/win32/FileTimes.h"

namespace platform {
namespace {

// The user's short date, and unless `dropMidnight` finds 00:00:00, a blank and
// the user's time format.
std::string FormatLocal(std::time_t when, bool dropMidnight) {
    const FILETIME utc = ToSystemFileTime(FileTime{static_cast<std::int64_t>(when), 0});
    SYSTEMTIME universal{}, local{};
    // Midnight is judged on this local time, not on UTC. A failed conversion gives an empty text.
    if (!::FileTimeToSystemTime(&utc, &universal) || !::SystemTimeToTzSpecificLocalTime(nullptr, &universal, &local))
        return {};
    char date[128] = {}, time[128] = {};
    if (::GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &local, nullptr, date, sizeof date) == 0) return {};
    if (dropMidnight && local.wHour == 0 && local.wMinute == 0 && local.wSecond == 0) return date;
    // If the time cannot be formatted, the date alone is returned.
    if (::GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &local, nullptr, time, sizeof time) == 0) return date;
    return std::string(date) + " " + time;
}

}  // namespace

std::string UserDateTimeText(std::time_t when) {
    return FormatLocal(when, false);
}

std::string UserFileDateText(std::time_t when) {
    return FormatLocal(when, true);
}

}  // namespace platform
