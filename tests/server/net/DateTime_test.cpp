// The date-time value in the system's own time zone (DateTime_posix_test
// chooses others), and the times of files.

#include "server/net/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "server/net/HttpDate.h"
#include "tests/support/TempFolder.h"

namespace {

// The local time of the C library, apart from the engine's own zone look-up:
// minutes east of UTC at `when`.
std::int64_t LocalOffsetMinutes(std::time_t when) {
    const std::tm local = *std::localtime(&when);
    const std::tm utc = *std::gmtime(&when);
    const auto minutes = [](const std::tm& t) {
        return (DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
                    24 +
                t.tm_hour) *
                   60 +
               t.tm_min;
    };
    return minutes(local) - minutes(utc);
}

TEST(DateTime, ZoneBiasIsTheSystemZone) {
    const double bias = ZoneBias();
    EXPECT_NEAR(bias * 1440, -static_cast<double>(LocalOffsetMinutes(std::time(nullptr))), 1e-6);
    EXPECT_NEAR(std::fmod(bias * 1440, 15.0), 0.0, 1e-6);  // zones are whole quarter hours
    EXPECT_NEAR(LocalToGMT(100.5), 100.5 + bias, 1e-12);
    EXPECT_NEAR(GMTToLocal(LocalToGMT(100.5)), 100.5, 1e-12);
    EXPECT_EQ(LocalToGMT(0), 0);
    EXPECT_EQ(GMTToLocal(0), 0);
    // Now() is local time: converted to GMT it is the UTC clock.
    const double utcDays = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
    EXPECT_NEAR(LocalToGMT(Now()), utcDays, 5.0 / 86400);
    EXPECT_NEAR(NowGMT(), utcDays, 5.0 / 86400);
}

TEST(FileDates, FileDateGMTFromTheFileSystem) {
    namespace fs = std::filesystem;
    testsupport::TempFolder tmp("vireon-date");
    const std::string file = tmp.Write("f.txt", "x");
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(784111777));  // 1994-11-06 08:49:37 UTC
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
    EXPECT_EQ(FormatHttpDate(false, FileDateGMT(file)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_GT(FileDateGMT(tmp.Path()), 1.0);  // folders count too
    EXPECT_EQ(FileDateGMT(tmp / "missing"), 0);

    EXPECT_NEAR(FileTimeToDateTime({0, 500000000}), 25569.0 + 0.5 / 86400, 1e-9);
    EXPECT_EQ(FileTimeToDateTime({-20000000000LL, 0}), 0);  // before 1601
}

}  // namespace
