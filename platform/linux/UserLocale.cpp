#include "platform/UserLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

namespace platform {

std::optional<LocalDateTime> ToLocalDateTime(const FileTime& time) {
    const auto seconds = static_cast<time_t>(time.Seconds);
    if (static_cast<std::int64_t>(seconds) != time.Seconds) return std::nullopt;
    struct tm local {};
    if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
    LocalDateTime result;
    result.Year = local.tm_year + 1900;
    result.Month = local.tm_mon + 1;
    result.Day = local.tm_mday;
    result.Hour = local.tm_hour;
    result.Minute = local.tm_min;
    // A leap second shows as the last second of its minute.
    result.Second = local.tm_sec > 59 ? 59 : local.tm_sec;
    const std::int32_t ns = time.Nanoseconds;
    result.Milliseconds = ns > 0 && ns < 1000000000 ? ns / 1000000 : 0;
    return result;
}

std::string UserDecimalSeparator() {
    // A locale object of its own, so that the process-wide number format (and
    // with it every other number the program writes) stays as it is.
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    std::string separator = radix != nullptr && radix[0] != '\0' ? radix : ".";
    ::freelocale(loc);
    return separator;
}

}  // namespace platform
