#include "quarnel/IndexPath.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "platform/PathRules.h"

namespace quarnel {

std::string ToIndexPath(std::string_view hostPath) {
    std::string path(hostPath);
    for (char& c : path)
        if (platform::PathSeparators.find(c) != std::string_view::npos) c = '/';
    return path;
}

std::string ToHostPath(std::string_view indexPath) {
    std::string path(indexPath);
    std::replace(path.begin(), path.end(), '/', platform::PreferredSeparator);
    return path;
}

std::size_t RootLength(std::string_view indexPath) {
    if (!indexPath.empty() && indexPath[0] == '/') return 1;
    const bool drive = indexPath.size() >= 3 && platform::AsciiLower(indexPath[0]) >= 'a' &&
                       platform::AsciiLower(indexPath[0]) <= 'z' && indexPath[1] == ':' && indexPath[2] == '/';
    return platform::HasDriveLetters && drive ? 3 : 0;
}

}  // namespace quarnel
