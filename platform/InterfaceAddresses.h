#pragma once
// The IPv4 addresses of the machine's network interfaces.

#include <string>
#include <vector>

namespace platform {

// The IPv4 addresses of every interface that is up, loopback included, as
// dotted texts ("192.168.1.20"), each once, in the order the system lists
// them. Empty when the system cannot list them.
std::vector<std::string> IPv4InterfaceAddresses();

}  // namespace platform
