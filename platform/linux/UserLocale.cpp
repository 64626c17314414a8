#include "platform/UserLocale.h"

#include <langinfo.h>
#include <locale.h>
#include <time.h>

#include <cstdlib>
#include <mutex>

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

namespace {

// The variables that choose the number format, each with its terminator.
std::string NumericLocaleVariables() {
    std::string key;
    for (const char* name : {"LC_ALL", "LC_NUMERIC", "LANG", "LOCPATH"}) {
        const char* value = std::getenv(name);
        if (value != nullptr) key += value;
        key += '\0';
    }
    return key;
}

std::string LoadDecimalSeparator() {
    // A locale object of its own, so that the process-wide number format (and
    // with it every other number the program writes) stays as it is.
    locale_t loc = ::newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return ".";
    const char* radix = ::nl_langinfo_l(RADIXCHAR, loc);
    std::string separator = radix != nullptr && radix[0] != '\0' ? radix : ".";
    ::freelocale(loc);
    return separator;
}

}  // namespace

std::string UserDecimalSeparator() {
    // Loading a locale maps and unmaps its files (some 150 us, more in a
    // process with many threads), so the separator is kept for as long as the
    // variables that chose it stay the same.
    static std::mutex lock;
    static std::string chosenBy;
    static std::string separator;
    std::string variables = NumericLocaleVariables();
    std::lock_guard<std::mutex> guard(lock);
    if (separator.empty() || variables != chosenBy) {
        separator = LoadDecimalSeparator();
        chosenBy = std::move(variables);
    }
    return separator;
}

}  // namespace platform
