#include "platform/PathRules.h"

#include <array>

#include "platform/AsciiText.h"

namespace platform {
namespace {

// Names that open a device in every folder, with any extension.
bool IsDeviceName(std::string_view name) {
    static constexpr std::array<std::string_view, 6> Plain = {"con", "prn", "aux", "nul", "conin$", "conout$"};
    const std::string stem = AsciiLower(name.substr(0, name.find('.')));
    for (std::string_view device : Plain)
        if (stem == device) return true;
    // COM1..COM9 and LPT1..LPT9.
    return stem.size() == 4 && (stem.compare(0, 3, "com") == 0 || stem.compare(0, 3, "lpt") == 0) && stem[3] >= '1' &&
           stem[3] <= '9';
}

}  // namespace

bool IsLiteralFileName(std::string_view name) {
    if (name.empty() || name.find_first_of(PathSeparators) != std::string_view::npos) return false;
    if (!HasDriveLetters) return true;
    if (name.find_first_of(":*?\"<>|") != std::string_view::npos) return false;
    if (name.back() == '.' && name != "." && name != "..") return false;
    if (name.back() == ' ') return false;
    return !IsDeviceName(name);
}

}  // namespace platform
