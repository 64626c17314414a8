// The user's date and time text in a locale and time zone chosen through the
// Linux backend's LC_ALL and TZ; Windows takes both from the system
// (UserDateTime_test).

#include "platform/UserDateTime.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

namespace {

// Sets an environment variable for one test and puts the old value back.
class EnvGuard {
public:
    EnvGuard(const char* name, const char* value) : name_(name) {
        if (const char* old = ::getenv(name)) old_ = old;
        ::setenv(name, value, 1);
    }
    ~EnvGuard() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
        ::tzset();
    }
    void Set(const char* value) { ::setenv(name_, value, 1); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(UserDateTime, ShortDateBlankTimeWithSeconds) {
    EnvGuard lc("LC_ALL", "C"), tz("TZ", "UTC");
    ::tzset();
    // 2025-03-04 05:06:07 UTC
    EXPECT_EQ(platform::UserDateTimeText(1741064767), "03/04/25 05:06:07");
    tz.Set("UTC-2");  // two hours east of UTC
    ::tzset();
    EXPECT_EQ(platform::UserDateTimeText(1741064767), "03/04/25 07:06:07");
    // A locale that is not installed falls back to "C".
    lc.Set("xx_NOWHERE.UTF-8");
    EXPECT_EQ(platform::UserDateTimeText(1741064767), "03/04/25 07:06:07");
}

}  // namespace
