#pragma once
// Test support: an environment variable set (or cleared) for the life of an
// object, and put back as it was afterwards.

#include <optional>
#include <string>

#include "platform/Environment.h"

namespace testsupport {

class ScopedEnv {
public:
    // No value: the variable is removed for the object's life.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name), old_(platform::GetEnvironment(name)) {
        platform::SetEnvironment(name_, value);
    }
    ~ScopedEnv() { platform::SetEnvironment(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace testsupport
