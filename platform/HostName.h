#pragma once
// The machine's host name.

#include <string>

namespace platform {

// The host name as the system reports it (at most 255 bytes), or empty text
// when it cannot be read.
std::string HostName();

}  // namespace platform
