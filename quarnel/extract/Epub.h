// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// EPUB: the XHTML documents of the book through the HTML extractor, in the
// archive's order (usually the reading order; the package's spine is not read).

#include "quarnel/extract/ExtractTypes.h"
#include "quarnel/extract/ZipReader.h"

namespace quarnel::extract {

bool IsEpub(const ZipReader& zip);
void ExtractEpub(ZipReader& zip, TextOutput& out);

}  // namespace quarnel::extract
