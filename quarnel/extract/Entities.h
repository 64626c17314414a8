// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Character references of XML and HTML: numeric ones and the named ones text
// commonly uses. Never anything a document declares itself.

#include <cstddef>
#include <string_view>

namespace quarnel::extract {

struct DecodedEntity {
    char32_t CodePoint = 0;
    std::size_t Length = 0;  // bytes taken from '&' up to and including ';' (0: not a reference)
};

// Reads the reference that starts at text[0] == '&'. htmlNames adds HTML's
// names (nbsp, copy, eacute, ...) to XML's five.
DecodedEntity DecodeEntity(std::string_view text, bool htmlNames);

}  // namespace quarnel::extract
