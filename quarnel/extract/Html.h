// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// HTML (and XHTML) to text: tags, comments, <script> and <style> dropped,
// character references decoded, block elements made line breaks. A lenient
// scan in one pass, not a parser: broken markup still gives its words.

#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

// The document's bytes, decoded as a text file is (PlainText).
void ExtractHtml(std::string_view bytes, TextOutput& out);
// Text already in UTF-8.
void ExtractHtmlText(std::string_view html, TextOutput& out);

}  // namespace quarnel::extract
