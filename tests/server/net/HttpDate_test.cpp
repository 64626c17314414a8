// Dates as HTTP headers write them, read back in every form a client sends.

#include "server/net/HttpDate.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

// Writes dates as HTTP header text and parses them back, comparing with values that Encode()
// builds from calendar fields; fields that form no date fail the running test. A TDateTime counts
// days with the time as the fraction, so parsed values are compared within 1e-9 of a day, less
// than a tenth of a millisecond. Only the case for the current time depends on the clock.
TDateTime Encode(int y, int mo, int d, int h, int mi, int s) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, v));
    return v;
}

TEST(HttpDate, Format) {
    EXPECT_EQ(FormatHttpDate(false, 1.0), "");
    EXPECT_EQ(FormatHttpDate(false, 0.5), "");
    // Day 2 is 1 January 1900 and the half is noon. The smaller values above give no text.
    EXPECT_EQ(FormatHttpDate(false, 2.5), "Mon, 01 Jan 1900 12:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(false, Encode(2012, 1, 31, 6, 34, 51)), "Tue, 31 Jan 2012 06:34:51 GMT");
    // Milliseconds are dropped, not rounded.
    EXPECT_EQ(FormatHttpDate(false, Encode(2012, 1, 31, 6, 34, 51) + 999.0 / 86400000.0),
              "Tue, 31 Jan 2012 06:34:51 GMT");
    EXPECT_EQ(FormatHttpDate(false, Encode(2000, 2, 29, 23, 59, 59)), "Tue, 29 Feb 2000 23:59:59 GMT");
}

TEST(HttpDate, NowFollowsTheClockFromSecondToSecond) {
    // The text made once a second must still change with the second.
    const std::string first = FormatHttpDate(false, NowGMT());
    bool moved = false;
    // At most 300 waits of 10 ms, about three seconds, so a change of second falls inside. The
    // loop ends once both texts have moved on.
    for (int i = 0; i < 300 && !moved; ++i) {
        // The second can turn between the calls, so the text is taken before and after, and either
        // may match.
        const std::string before = FormatHttpDate(false, NowGMT());
        const std::string now = HttpDateNow();
        const std::string after = FormatHttpDate(false, NowGMT());
        ASSERT_TRUE(now == before || now == after) << now << " between " << before << " and " << after;
        moved = before != first && now != first;
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(moved);
}

TEST(HttpDate, ParseThreeFormsAndZones) {
    const TDateTime expected = Encode(1994, 11, 6, 8, 49, 37);
    const char* forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "06 nov 1994 08:49:37"};
    for (const char* f : forms) {
        TDateTime v = 0;
        ASSERT_TRUE(ParseHttpDate(f, v)) << f;
        EXPECT_NEAR(v, expected, 1e-9) << f;
    }
    TDateTime v = 0;
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 08:49:37 +0800", v));
    // The zone is taken off to get GMT: 08:49:37 +0800 is 00:49:37. A negative zone is added, so
    // -0130 below gives 10:19:37.
    EXPECT_NEAR(v, expected - 8.0 / 24, 1e-9);
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 08:49:37 -0130", v));
    EXPECT_NEAR(v, expected + 1.5 / 24, 1e-9);
    // An impossible time keeps midnight and drops the zone.
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 25:00:00 +0800", v));
    EXPECT_NEAR(v, Encode(1994, 11, 6, 0, 0, 0), 1e-9);
    // Two-digit years: up to 50 in the 2000s.
    ASSERT_TRUE(ParseHttpDate("Friday, 01-Jan-10 00:00:00 GMT", v));
    EXPECT_NEAR(v, Encode(2010, 1, 1, 0, 0, 0), 1e-9);
    // A leap day.
    ASSERT_TRUE(ParseHttpDate("Tue, 29 Feb 2000 12:00:00 GMT", v));
}

TEST(HttpDate, ParseFailures) {
    // 1900 divides by 100 but not by 400, so it has no 29 February, unlike 2000 above.
    const char* bad[] = {"31 Feb 2012",          "06 Nov 1899",          "",           "garbage", "Nov 1994",
                         "29 Feb 1900 10:00:00", "06 Foo 1994 08:49:37", "00 Nov 1994"};
    for (const char* b : bad) {
        TDateTime v = 0;
        EXPECT_FALSE(ParseHttpDate(b, v)) << b;
    }
}

TEST(HttpDate, RoundTripAndMonthIndex) {
    // 03:14:08 on 19 January 2038 is one second past what a signed 32-bit count of seconds since
    // 1970 can hold.
    for (TDateTime d : {Encode(1970, 1, 1, 0, 0, 0), Encode(2038, 1, 19, 3, 14, 8), Encode(2099, 12, 31, 23, 59, 59)}) {
        TDateTime back = 0;
        ASSERT_TRUE(ParseHttpDate(FormatHttpDate(false, d), back));
        EXPECT_NEAR(back, d, 1e-9);
    }
    EXPECT_EQ(MonthIndex("jan"), 1);
    EXPECT_EQ(MonthIndex("DEC"), 12);
    EXPECT_EQ(MonthIndex("Sun"), 0);
    EXPECT_EQ(MonthIndex("June"), 0);
}

}  // namespace
