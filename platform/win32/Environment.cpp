#include "platform/Environment.h"

#include <windows.h>

#include <stdlib.h>

namespace platform {

std::optional<std::string> GetEnvironment(const std::string& name) {
    const char* value = ::getenv(name.c_str());
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

void SetEnvironment(const std::string& name, const std::optional<std::string>& value) {
    // The C runtime keeps a copy of its own, which getenv reads; the system's
    // block is what started programs inherit. An empty value removes a
    // variable from the runtime's copy, so an empty one cannot be kept there.
    ::_putenv_s(name.c_str(), value ? value->c_str() : "");
    ::SetEnvironmentVariableA(name.c_str(), value ? value->c_str() : nullptr);
}

}  // namespace platform
