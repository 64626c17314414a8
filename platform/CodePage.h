#pragma once
// Conversion between the system ANSI code page (the 8-bit code page that all
// text of the program is kept in), UTF-8 and UTF-16.
//
// On Linux the "ANSI code page" is UTF-8 unless the environment variable
// VIREON_CODEPAGE names another iconv code page (for example CP936, CP1252).

#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Name of the code page in use ("UTF-8", "CP936", ...). A name iconv does not
// know makes the conversions treat text as UTF-8.
std::string AnsiCodePageName();
// The code page in use is UTF-8: the file calls then take and give UTF-8 as it
// is, and on Linux any bytes a name may hold, well-formed or not.
bool AnsiIsUtf8();

// Strict UTF-8 decoding: nullopt for anything that is not well-formed UTF-8
// (overlong forms, surrogates and truncated sequences included).
std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8);
// Lenient UTF-8 decoding: every byte that starts no well-formed sequence
// becomes U+FFFD, as the Windows conversion without error flags does.
std::u16string Utf8ToUtf16Lenient(std::string_view utf8);
// A lone surrogate becomes `replacement`.
std::string Utf16ToUtf8(std::u16string_view text, char replacement = '?');
// Appends one code point as UTF-8; surrogates and values beyond U+10FFFF
// become U+FFFD, so the output is always well-formed.
void AppendUtf8(std::string& out, char32_t cp);

// UTF-16 to the ANSI code page. A character the code page cannot represent
// becomes `defaultChar`, or the code page's own default character ('?') when
// defaultChar is 0.
std::string Utf16ToAnsi(std::u16string_view text, char defaultChar = 0);
// ANSI code page to UTF-16; bytes that are no character of the code page
// become U+FFFD.
std::u16string AnsiToUtf16(std::string_view text);

// Convenience pairs, by way of UTF-16: UTF-8 is decoded leniently, and a
// character the code page lacks becomes `defaultChar` as above.
std::string Utf8ToAnsi(std::string_view utf8, char defaultChar = 0);
std::string AnsiToUtf8(std::string_view text);

}  // namespace platform
