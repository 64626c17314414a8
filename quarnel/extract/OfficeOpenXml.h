// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Office Open XML: the text of .docx (the body, footnotes, endnotes), .xlsx
// (shared strings and the sheets' inline strings; numbers are no words) and
// .pptx (the slides in order).

#include "quarnel/extract/ExtractTypes.h"
#include "quarnel/extract/ZipReader.h"

namespace quarnel::extract {

// The archive is one of the three (by its parts).
bool IsOfficeOpenXml(const ZipReader& zip);
void ExtractOfficeOpenXml(ZipReader& zip, const ExtractLimits& limits, TextOutput& out);

}  // namespace quarnel::extract
