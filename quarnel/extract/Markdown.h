// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Markdown to text: its markup characters are mostly harmless to word search
// and stay; link and image targets, reference definitions and inline HTML
// tags go, so addresses do not read as words of the text.

#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

void ExtractMarkdown(std::string_view bytes, TextOutput& out);

}  // namespace quarnel::extract
