#include "platform/HostName.h"

#include <cstring>

#include <unistd.h>

namespace platform {

std::string HostName() {
    char buf[256];
    if (::gethostname(buf, sizeof buf) != 0) return {};
    buf[sizeof buf - 1] = '\0';  // a truncated name need not be terminated
    return std::string(buf, ::strlen(buf));
}

}  // namespace platform
