// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the three Office Open XML kinds and the elements that hold their text.

#include "quarnel/extract/OfficeOpenXml.h"

#include "quarnel/extract/XmlText.h"

namespace quarnel::extract {

namespace {

// Pulls the text out of word-processing, spreadsheet and slide archives by handing chosen zip
// parts to ExtractXmlEntry with the rules that fit their markup. IsOfficeOpenXml tests for each
// kind's main part. ExtractOfficeOpenXml then tries the parts of every kind in turn; no part is
// required, so the steps for absent kinds write nothing.
const XmlTextRules WordRules{{"w:t"}, {"w:p"}, {"w:tab"}, {"w:br", "w:cr"}};
// Shared strings end at si and inline strings at c, so one rule set serves both; a cell's v
// element is not listed, which keeps numbers out.
const XmlTextRules SheetRules{{"t"}, {"si", "c"}, {}, {}};
const XmlTextRules SlideRules{{"a:t"}, {"a:p"}, {}, {"a:br"}};

void ExtractEntries(ZipReader& zip, const std::vector<const ZipEntry*>& parts, const XmlTextRules& rules,
                    const ExtractLimits& limits, TextOutput& out) {
    for (const ZipEntry* entry : parts) {
        if (out.Full() || out.TimeUp()) return;
        ExtractXmlEntry(zip, *entry, rules, limits, out);
    }
}

}  // namespace

bool IsOfficeOpenXml(const ZipReader& zip) {
    return zip.Find("word/document.xml") || zip.Find("xl/workbook.xml") || zip.Find("ppt/presentation.xml");
}

void ExtractOfficeOpenXml(ZipReader& zip, const ExtractLimits& limits, TextOutput& out) {
    for (const char* name : {"word/document.xml", "word/footnotes.xml", "word/endnotes.xml"})
        if (const ZipEntry* entry = zip.Find(name)) ExtractEntries(zip, {entry}, WordRules, limits, out);
    if (const ZipEntry* strings = zip.Find("xl/sharedStrings.xml"))
        ExtractEntries(zip, {strings}, SheetRules, limits, out);
    ExtractEntries(zip, zip.Matching("xl/worksheets/sheet", ".xml"), SheetRules, limits, out);
    ExtractEntries(zip, zip.Matching("ppt/slides/slide", ".xml"), SlideRules, limits, out);
}

}  // namespace quarnel::extract
