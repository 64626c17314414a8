// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OpenDocument (.odt, .ods, .odp): the paragraphs and headings of content.xml,
// with their spans, links and space elements.

#include "quarnel/extract/ExtractTypes.h"
#include "quarnel/extract/ZipReader.h"

namespace quarnel::extract {

bool IsOpenDocument(const ZipReader& zip);
void ExtractOpenDocument(ZipReader& zip, const ExtractLimits& limits, TextOutput& out);

}  // namespace quarnel::extract
