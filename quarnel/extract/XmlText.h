// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of an XML part of an office document, by the rules of its
// vocabulary: which elements hold text, which end a paragraph, which stand
// for a space. Text runs within one paragraph are joined as they are, so a
// word split over several runs stays one word.

#include <initializer_list>
#include <string>
#include <string_view>

#include "quarnel/extract/ExtractTypes.h"
#include "quarnel/extract/ZipReader.h"

namespace quarnel::extract {

struct XmlTextRules {
    std::initializer_list<std::string_view> TextElements;  // text inside these is kept
    std::initializer_list<std::string_view> Paragraphs;    // a line break after each
    std::initializer_list<std::string_view> Spaces;        // tabs, space runs
    std::initializer_list<std::string_view> Breaks;        // line breaks inside a paragraph
};

// Writes the part's text; the tokenizer's error, if any, is given back ("" when none).
std::string ExtractXmlText(std::string_view xml, const XmlTextRules& rules, const ExtractLimits& limits,
                           TextOutput& out);

// Reads one zip part and writes its text; a part cut by a limit or broken stops the output with the reason.
void ExtractXmlEntry(ZipReader& zip, const ZipEntry& entry, const XmlTextRules& rules, const ExtractLimits& limits,
                     TextOutput& out);

}  // namespace quarnel::extract
