// SPDX-License-Identifier: GPL-3.0-or-later
// content.xml of an OpenDocument package.

#include "quarnel/extract/OpenDocument.h"

#include "quarnel/extract/XmlText.h"

namespace quarnel::extract {

namespace {

// Text inside a paragraph or heading, whatever spans hold it; text:s is a run of spaces.
const XmlTextRules ContentRules{
    {"text:p", "text:h"}, {"text:p", "text:h"}, {"text:s", "text:tab"}, {"text:line-break"}};

}  // namespace

bool IsOpenDocument(const ZipReader& zip) {
    return zip.Find("content.xml") && !zip.Find("META-INF/container.xml");
}

void ExtractOpenDocument(ZipReader& zip, const ExtractLimits& limits, TextOutput& out) {
    ExtractXmlEntry(zip, *zip.Find("content.xml"), ContentRules, limits, out);
}

}  // namespace quarnel::extract
