// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Plain text and source files: bytes to UTF-8 text.
//
// A byte-order mark chooses UTF-8, UTF-16 LE or UTF-16 BE. Without one,
// well-formed UTF-8 is taken as it is; anything else is text of the system's
// code page (platform/CodePage), or Latin-1 where that code page is UTF-8 -
// the one 8-bit reading that never fails. Content with NUL bytes or many
// control characters is binary, whatever its name says.

#include <string>
#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

struct DecodedText {
    std::string Text;  // UTF-8
    bool Binary = false;
};

DecodedText DecodeText(std::string_view bytes);

// Text that claims to be UTF-8 (XML parts), with each byte that starts no well-formed sequence made U+FFFD.
std::string RepairedUtf8(std::string_view text);

void ExtractPlainText(std::string_view bytes, TextOutput& out);

}  // namespace quarnel::extract
