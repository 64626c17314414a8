#include "platform/UserDateTime.h"

#include <locale.h>
#include <time.h>

namespace platform {

std::string UserDateTimeText(std::time_t when) {
    // A locale object of its own: the process-wide locale may still be "C".
    locale_t loc = ::newlocale(LC_TIME_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) loc = ::newlocale(LC_TIME_MASK, "C", static_cast<locale_t>(0));
    struct tm local {};
    std::string text;
    if (loc != static_cast<locale_t>(0) && ::localtime_r(&when, &local) != nullptr) {
        char buf[256];
        std::size_t n = ::strftime_l(buf, sizeof buf, "%x %X", &local, loc);
        text.assign(buf, n);
    }
    if (loc != static_cast<locale_t>(0)) ::freelocale(loc);
    return text;
}

}  // namespace platform
