#pragma once
// The search request handler ("/find") and the decoding of query values that
// it shares with the download handler.
//
// The handler class joins this unit with the search service; the decoding is
// here already because downloads need it too.

#include <string>
#include <string_view>

// Decodes a query or form value: every "+" becomes a space, then every "%"
// followed by two hexadecimal digits (either case) becomes the byte they name.
// A "%" not followed by two hexadecimal digits stays, except that a "%" in the
// last or second-to-last position ends the value there. No code page
// conversion is made: the bytes are returned as they were sent.
std::string DecodeQueryValue(std::string_view value);
