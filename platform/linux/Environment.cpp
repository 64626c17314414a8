/*
 * Reads and changes the environment of this process, keeping a variable that is not set (nullopt)
 * apart from one set to an empty string.
 */
#include "platform/Environment.h"

#include <stdlib.h>

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

}  // namespace platform
