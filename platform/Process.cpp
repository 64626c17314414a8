// The path helpers of Process.h, written once for every host by its PathRules.

#include "platform/Process.h"

#include "platform/PathRules.h"

namespace platform {
namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string ExecutableFileName(std::string_view baseName) {
    return std::string(baseName) + std::string(ExecutableSuffix);
}

std::string_view PathFileName(std::string_view path) {
    auto pos = path.find_last_of(PathSeparators);
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

std::string_view PathFolder(std::string_view path) {
    auto pos = path.find_last_of(PathSeparators);
    return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

bool SameFileName(std::string_view a, std::string_view b) {
    if (!FileNamesIgnoreCase) return a == b;
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    return true;
}

}  // namespace platform
