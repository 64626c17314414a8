/*
 * Names the system's ANSI code page and converts text between it and UTF-16, asking Windows for
 * the output size first and converting in a second call.
 */
#include "platform/CodePage.h"

#include <windows.h>

namespace platform {

std::string AnsiCodePageName() {
    const UINT page = ::GetACP();
    // Code page 1252, for example, gives "CP1252".
    return page == CP_UTF8 ? std::string("UTF-8") : "CP" + std::to_string(page);
}

bool AnsiIsUtf8() {
    return ::GetACP() == CP_UTF8;
}

std::string Utf16ToAnsi(std::u16string_view text, char defaultChar) {
    if (text.empty()) return {};
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int length = static_cast<int>(text.size());
    // The UTF-8 code page takes no default character.
    const bool utf8 = ::GetACP() == CP_UTF8;
    // WideCharToMultiByte fails for UTF-8 when given a default character, so that case takes its
    // own path; a zero defaultChar leaves the choice to the system.
    const char* substitute = defaultChar != 0 && !utf8 ? &defaultChar : nullptr;
    if (utf8) return Utf16ToUtf8(text, defaultChar != 0 ? defaultChar : '?');
    const int size = ::WideCharToMultiByte(CP_ACP, 0, wide, length, nullptr, 0, substitute, nullptr);
    if (size <= 0) return {};
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, wide, length, out.data(), size, substitute, nullptr);
    return out;
}

// The size counts UTF-16 units, not bytes: under UTF-8 the two bytes C3 A9 give one unit. Empty
// input or a failed size query gives an empty string.
std::u16string AnsiToUtf16(std::string_view text) {
    if (text.empty()) return {};
    const int length = static_cast<int>(text.size());
    const int size = ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, nullptr, 0);
    if (size <= 0) return {};
    std::u16string out(static_cast<std::size_t>(size), u'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), length, reinterpret_cast<wchar_t*>(out.data()), size);
    return out;
}

}  // namespace platform
