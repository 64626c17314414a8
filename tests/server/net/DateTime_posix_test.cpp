// The date-time value in a time zone chosen through TZ.

#include "server/net/DateTime.h"

#include <gtest/gtest.h>

#include <utime.h>

#include <cstdlib>
#include <ctime>
#include <string>

#include "server/net/HttpDate.h"
#include "tests/support/TempFolder.h"

namespace {

// Runs the body with TZ set, restoring the previous value afterwards.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* tz) {
        const char* old = std::getenv("TZ");
        if (old) old_ = old, hadOld_ = true;
        setenv("TZ", tz, 1);
        tzset();
    }
    ~ZoneGuard() {
        if (hadOld_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

TEST(DateTime, ZoneBiasFollowsTheHostZone) {
    {
        ZoneGuard tz("UTC0");
        EXPECT_EQ(ZoneBias(), 0);
    }
    {
        ZoneGuard tz("CST-8");  // eight hours east of GMT, no daylight time
        EXPECT_NEAR(ZoneBias(), -8.0 / 24, 1e-12);
        EXPECT_NEAR(LocalToGMT(100.5), 100.5 - 8.0 / 24, 1e-12);
        EXPECT_NEAR(GMTToLocal(100.5), 100.5 + 8.0 / 24, 1e-12);
        EXPECT_EQ(LocalToGMT(0), 0);
        EXPECT_EQ(GMTToLocal(0), 0);
        // Now() is local time: converted to GMT it is the UTC clock.
        const double utcDays = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
        EXPECT_NEAR(LocalToGMT(Now()), utcDays, 5.0 / 86400);
        EXPECT_NEAR(Now() - utcDays, 8.0 / 24, 5.0 / 86400);
    }
    {
        ZoneGuard tz("EST5");
        EXPECT_NEAR(ZoneBias(), 5.0 / 24, 1e-12);
    }
}

TEST(FileDates, FileTimesAreUtcWhateverTheZone) {
    testsupport::TempFolder tmp("vireon-date");
    const std::string file = tmp.Write("f.txt", "x");
    struct utimbuf times {};
    times.actime = times.modtime = 784111777;  // 1994-11-06 08:49:37 UTC
    ASSERT_EQ(::utime(file.c_str(), &times), 0);
    ZoneGuard tz("CST-8");
    EXPECT_EQ(FormatHttpDate(false, FileDateGMT(file)), "Sun, 06 Nov 1994 08:49:37 GMT");
}

}  // namespace
