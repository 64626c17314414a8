#pragma once
// Request targets and the percent-encoding of URLs, queries and forms.

#include <string>
#include <string_view>

// Percent-decodes in place; valid UTF-8 results are converted to the ANSI
// code page.
void UrlDecode(std::string& s);
bool IsUtf8(std::string_view s);
// The path part of a request target: scheme, user, host, port, query and
// fragment removed; "/" when nothing is left. A view into `target` (or of a
// literal): every handler asks it of each request, so it copies nothing.
std::string_view TargetPath(std::string_view target);
// Decodes a query or form value: every "+" becomes a space, then every "%"
// followed by two hexadecimal digits (either case) becomes the byte they name.
// A "%" not followed by two hexadecimal digits stays, except that a "%" in the
// last or second-to-last position ends the value there. No code page
// conversion is made: the bytes are returned as they were sent.
std::string DecodeQueryValue(std::string_view value);
// Every byte for which `keep` is false becomes "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char));
