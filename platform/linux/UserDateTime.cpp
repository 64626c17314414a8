#include "platform/UserDateTime.h"

#include <locale.h>
#include <time.h>

namespace platform {

namespace {

// `format` applies; `midnightFormat` instead when the local time is 00:00:00.
std::string FormatLocal(std::time_t when, const char* format, const char* midnightFormat) {
    // A locale object of its own: the process-wide locale may still be "C".
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    struct tm local {};
    std::string text;
    if (loc != static_cast<locale_t>(0) && ::localtime_r(&when, &local) != nullptr) {
        char buf[256];
        const bool midnight = local.tm_hour == 0 && local.tm_min == 0 && local.tm_sec == 0;
        std::size_t n = ::strftime_l(buf, sizeof buf, midnight ? midnightFormat : format, &local, loc);
        text.assign(buf, n);
    }
    if (loc != static_cast<locale_t>(0)) ::freelocale(loc);
    return text;
}

}  // namespace

std::string UserDateTimeText(std::time_t when) {
    return FormatLocal(when, "%x %X", "%x %X");
}

std::string UserFileDateText(std::time_t when) {
    return FormatLocal(when, "%x %X", "%x");
}

}  // namespace platform
