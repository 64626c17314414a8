// The user's date and time text in the system's own locale and time zone: the
// numbers of the local date and time of a known instant, whatever order and
// separators the locale writes them in. The local time is worked out apart
// from the text, by the C library's localtime.

#include "platform/UserDateTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

namespace {

// The numbers of a text, in their order.
std::vector<int> Numbers(const std::string& text) {
    std::vector<int> numbers;
    bool inNumber = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            if (!inNumber) numbers.push_back(0);
            numbers.back() = numbers.back() * 10 + (c - '0');
        }
        inNumber = c >= '0' && c <= '9';
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// Whether `text` holds the numbers of the local date of `when` (a year in two
// or four digits) and, when `withTime`, of its time (an hour of 24 or 12).
bool WritesLocal(const std::string& text, std::time_t when, bool withTime) {
    const std::tm local = *std::localtime(&when);
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    for (const int year : {local.tm_year + 1900, local.tm_year % 100})
        for (const int hour : {local.tm_hour, hour12}) {
            std::vector<int> expected = {year, local.tm_mon + 1, local.tm_mday};
            if (withTime) expected.insert(expected.end(), {hour, local.tm_min, local.tm_sec});
            std::sort(expected.begin(), expected.end());
            if (Numbers(text) == expected) return true;
        }
    return false;
}

// 2025-03-04 00:00:00 local time: the midnight of a day without a change of
// daylight time anywhere.
std::time_t LocalMidnight() {
    std::tm day{};
    day.tm_year = 2025 - 1900;
    day.tm_mon = 2;
    day.tm_mday = 4;
    day.tm_isdst = -1;
    return std::mktime(&day);
}

TEST(SystemUserDateTime, LocalDateBlankAndTimeWithSeconds) {
    for (const std::time_t when : {std::time_t{1741064767}, std::time_t{1752512345}}) {  // March and July 2025
        const std::string text = platform::UserDateTimeText(when);
        EXPECT_TRUE(WritesLocal(text, when, true)) << text;
        EXPECT_NE(text.find(' '), std::string::npos) << text;
        EXPECT_EQ(platform::UserFileDateText(when), text);  // not midnight: with the time
    }
}

TEST(SystemUserDateTime, FileDatesLeaveOutMidnight) {
    const std::time_t midnight = LocalMidnight();
    EXPECT_TRUE(WritesLocal(platform::UserFileDateText(midnight), midnight, false))
        << platform::UserFileDateText(midnight);
    EXPECT_TRUE(WritesLocal(platform::UserDateTimeText(midnight), midnight, true))
        << platform::UserDateTimeText(midnight);
    const std::string second = platform::UserFileDateText(midnight + 1);
    EXPECT_TRUE(WritesLocal(second, midnight + 1, true)) << second;
}

}  // namespace
