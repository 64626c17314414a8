/*
 * Converts between calendar fields, Unix milliseconds, file times and a double that counts days
 * from 1899-12-30. The calendar arithmetic works in whole days from 1970-01-01, and UnixDateDelta
 * moves them to the day 0 of the double. Before day 0 the sign belongs to the date alone and the
 * fraction is still the time of day counted forward, so the value is not linear there. Zone shifts
 * and file times keep 0 for "no date".
 */
#include "server/net/DateTime.h"

#include <cmath>

namespace {

constexpr double MSecsPerDay = 86400000.0;
// Days from 1899-12-30 (day 0 of the date-time value) to 1970-01-01.
constexpr std::int64_t UnixDateDelta = 25569;

// Counts in years that begin on 1 March, which puts the leap day last, and in eras of 400 years or
// 146097 days. Day 0 becomes 719468: era 4, year 369 of it, day 306 of that year, which is 1
// January 1970.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // Division truncates toward zero; the offset makes it round down, so day -1 falls in era -1
    // and `doe` stays from 0 to 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February close a year that began the March before, so they belong to the next
    // calendar year.
    y = static_cast<int>(yy + (m <= 2));
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

}  // namespace

// The inverse of CivilFromDays, with the same March years. 2000-03-01 starts era 5, so the result
// is 5 * 146097 - 719468 = 11017. The fields are not checked here; TryEncodeDateTime does that
// first.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& result) {
    // The month is tested before DaysInMonth, which uses it as an index into its table.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    const double date = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
    const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    // 06:00 on 1899-12-29 is day -1 and a quarter, stored as -1.25 and not -0.75.
    result = date >= 0 ? date + time : date - time;
    return true;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec,
                    int& dayOfWeek) {
    std::int64_t days = static_cast<std::int64_t>(std::trunc(value));
    // The size of the fraction is the time of day on either side of day 0: -1.25 gives day -1 and
    // 21600000 ms, 06:00. Rounding to the nearest millisecond absorbs the inexact fraction of a
    // double.
    std::int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) * MSecsPerDay);
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    CivilFromDays(days - UnixDateDelta, year, month, day);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
    // Day 0 (1899-12-30) was a Saturday.
    dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
}

TDateTime UnixMillisecondsToDateTime(std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    // Before 1970 the remainder is negative; borrowing a day makes it a time of day. -1 ms becomes
    // day -1 with 86399999 ms, the last millisecond of 1969-12-31.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    const double date = static_cast<double>(days + UnixDateDelta);
    const double time = static_cast<double>(rem) / MSecsPerDay;
    // Before day 0 the value counts the date down and the time of day up
    // from it, so the time is subtracted.
    return date >= 0 ? date + time : date - time;
}

TDateTime Now() {
    return UnixMillisecondsToDateTime(platform::LocalNowMilliseconds());
}

TDateTime NowGMT() {
    return UnixMillisecondsToDateTime(platform::UtcNowMilliseconds());
}

double ZoneBias() {
    return platform::ZoneBiasMinutes() / 1440.0;
}

TDateTime LocalToGMT(TDateTime value) {
    // 0 means no date and must stay 0; shifted by the bias it would pass for a real time.
    return value == 0 ? 0 : value + ZoneBias();
}

TDateTime GMTToLocal(TDateTime value) {
    return value == 0 ? 0 : value - ZoneBias();
}

TDateTime FileTimeToDateTime(const platform::FileTime& fileTime) {
    // The range a Windows system time can hold: 1601 to 30827.
    constexpr std::int64_t MinSeconds = -11644473600LL;  // 1601-01-01
    constexpr std::int64_t MaxSeconds = 910692730085LL;  // 30828-09-14
    if (fileTime.Seconds < MinSeconds || fileTime.Seconds >= MaxSeconds || fileTime.Nanoseconds < 0 ||
        fileTime.Nanoseconds > 999999999)
        return 0;
    // The range check above keeps this product well inside 64 bits. Parts of a millisecond are cut
    // off: 1999999 ns count as 1 ms.
    return UnixMillisecondsToDateTime(fileTime.Seconds * 1000 + fileTime.Nanoseconds / 1000000);
}

TDateTime FileDateGMT(const std::string& path) {
    const auto info = platform::FindFile(path);
    if (!info) return 0;
    return FileTimeToDateTime(info->LastWrite);
}
