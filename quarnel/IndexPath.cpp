#include "quarnel/IndexPath.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/PathRules.h"

namespace quarnel {

namespace {

// ASCII reads the same in every code page; it is nearly every name, and
// asking for the code page costs more than looking at the bytes.
bool IsAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

}  // namespace

std::string ToIndexPath(std::string_view hostPath) {
    std::string path(hostPath);
    for (char& c : path)
        if (platform::PathSeparators.find(c) != std::string_view::npos) c = '/';
    return path;
}

std::string ToIndexText(std::string hostText) {
    if (IsAscii(hostText) || platform::AnsiIsUtf8()) return hostText;
    return platform::AnsiToUtf8(hostText);
}

std::string ToHostText(std::string indexText) {
    if (IsAscii(indexText) || platform::AnsiIsUtf8()) return indexText;
    return platform::Utf8ToAnsi(indexText);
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
