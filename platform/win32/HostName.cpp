/*
 * Returns the computer's DNS host name, or an empty string when the system gives none.
 */
#include "platform/HostName.h"

#include <windows.h>

namespace platform {

std::string HostName() {
    char buffer[256];
    DWORD size = sizeof buffer;
    if (!::GetComputerNameExA(ComputerNameDnsHostname, buffer, &size)) return {};
    return std::string(buffer, size);
}

}  // namespace platform
