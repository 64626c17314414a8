#pragma once
// The process's environment variables, as the programs it starts inherit them.

#include <optional>
#include <string>

namespace platform {

// The variable's value; nullopt when it is not set.
std::optional<std::string> GetEnvironment(const std::string& name);
// Sets the variable, or removes it for nullopt.
void SetEnvironment(const std::string& name, const std::optional<std::string>& value);

}  // namespace platform
