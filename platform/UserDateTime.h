#pragma once
// Dates and times as the user's locale writes them.

#include <ctime>
#include <string>

namespace platform {

// The local date of `when` in the user's short date format, one blank, and the
// local time in the user's time format with seconds (Linux: the LC_TIME locale
// of the environment, "%x %X"; a locale that is not installed counts as "C").
std::string UserDateTimeText(std::time_t when);

// The same, except that the time is left out when it is exactly midnight (the
// way file dates are shown in folder listings).
std::string UserFileDateText(std::time_t when);

}  // namespace platform
