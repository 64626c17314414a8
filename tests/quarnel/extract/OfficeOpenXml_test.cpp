// SPDX-License-Identifier: GPL-3.0-or-later
// Words of .docx, .xlsx and .pptx documents made here, and hostile ones.

#include "quarnel/extract/OfficeOpenXml.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"
#include "tests/quarnel/extract/ZipFixture.h"

namespace quarnel::extract {
namespace {

using extracttest::MakeDocx;
using extracttest::MakeZip;

// Builds office archives with MakeDocx and MakeZip, hands their bytes to ExtractText and compares
// status, text and reason. The tests cover how runs, paragraphs, cells and slides are joined, and
// what remains of a document that breaks off or grows too large. Text found before a stop is kept
// where the reader got that far.
TEST(OfficeOpenXml, WordJoinsRunsAndSeparatesParagraphs) {
    const std::string docx = MakeDocx(
        "<w:p><w:r><w:t>Quar</w:t></w:r><w:r><w:rPr><w:b/></w:rPr><w:t>terly</w:t></w:r>"
        "<w:r><w:t xml:space=\"preserve\"> report</w:t></w:r><w:r><w:tab/><w:t>R&amp;D</w:t></w:r></w:p>"
        "<w:p><w:r><w:t>\xE4\xB8\xAD\xE6\x96\x87</w:t><w:br/><w:t>next</w:t></w:r></w:p>"
        "<w:p><w:del><w:r><w:delText>removed</w:delText></w:r></w:del><w:r><w:instrText>PAGE</w:instrText></w:r></"
        "w:p>");
    // The upper-case suffix has to work like .docx. A tab becomes a space and w:br a newline; the
    // deleted text and the field instruction give nothing, so the third paragraph leaves no
    // trailing newline.
    const ExtractResult result = ExtractText(docx, "Report.DOCX");
    EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
    EXPECT_EQ(result.Text, "Quarterly report R&D\n\xE4\xB8\xAD\xE6\x96\x87\nnext");
}

TEST(OfficeOpenXml, SheetsAndSlides) {
    const std::string xlsx = MakeZip({
        {"xl/workbook.xml", "<workbook/>", true},
        {"xl/sharedStrings.xml", "<sst><si><t>Revenue</t></si><si><r><t>Ma</t></r><r><t>rch</t></r></si></sst>", true},
        {"xl/worksheets/sheet1.xml",
         "<worksheet><sheetData><row><c t=\"s\"><v>0</v></c><c t=\"inlineStr\"><is><t>inline</t></is></c>"
         "<c><v>42</v></c></row></sheetData></worksheet>",
         true},
    });
    // No cell refers to shared string 1, yet "March" is expected: the shared strings come out
    // whole, before the inline text of the sheet. The bare number 42 is not text and is left out.
    const ExtractResult sheet = ExtractText(xlsx, "book.xlsx");
    EXPECT_EQ(sheet.Status, ExtractStatus::Ok) << sheet.Reason;
    EXPECT_EQ(sheet.Text, "Revenue\nMarch\ninline");

    // The archive lists slide 10 first and slide 1 last, so the expected order can only come from
    // sorting by slide number; sorting by plain string would put 10 before 2.
    const std::string pptx = MakeZip({
        {"ppt/presentation.xml", "<p:presentation/>", false},
        {"ppt/slides/slide10.xml", "<p:sld><a:p><a:r><a:t>tenth</a:t></a:r></a:p></p:sld>", true},
        {"ppt/slides/slide2.xml", "<p:sld><a:p><a:r><a:t>sec</a:t></a:r><a:r><a:t>ond</a:t></a:r></a:p></p:sld>", true},
        {"ppt/slides/slide1.xml", "<p:sld><a:p><a:r><a:t>first</a:t></a:r></a:p></p:sld>", true},
    });
    const ExtractResult slides = ExtractText(pptx, "deck.pptx");
    EXPECT_EQ(slides.Status, ExtractStatus::Ok) << slides.Reason;
    EXPECT_EQ(slides.Text, "first\nsecond\ntenth");
}

TEST(OfficeOpenXml, HostileDocumentsStop) {
    std::string deep = "<w:p><w:r><w:t>before</w:t></w:r></w:p>";
    // These elements never close, so each one adds a level of nesting after the complete first
    // paragraph.
    for (int i = 0; i < 10000; ++i) deep += "<w:sdt>";
    const std::string good = MakeDocx("<w:p><w:r><w:t>words</w:t></w:r></w:p>");
    // The 20 MiB of spaces deflate to very little, and they follow the first paragraph so that
    // "start" is already read when the limit stops the part.
    const std::string bomb = MakeDocx("<w:p><w:r><w:t>start</w:t></w:r></w:p>" + std::string(20 * MiB, ' '));
    struct Case {
        const char* What;
        std::string Bytes;
        ExtractStatus Status;
        const char* Text;
    };
    // Dropping 10 bytes cuts into the 22-byte end record, so the truncated archive gives no text
    // at all.
    const Case cases[] = {
        {"deeply nested", MakeDocx(deep), ExtractStatus::Failed, "before"},
        {"truncated", good.substr(0, good.size() - 10), ExtractStatus::Failed, ""},
        {"zip bomb", bomb, ExtractStatus::Cut, "start"},
        {"not a zip", "plain words", ExtractStatus::Failed, ""},
        {"a zip of something else", MakeZip({{"photo.jpg", "\xFF\xD8", false}}), ExtractStatus::Unsupported, ""},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Bytes, "hostile.docx");
        EXPECT_EQ(result.Status, c.Status) << c.What << ": " << result.Reason;
        EXPECT_EQ(result.Text, c.Text) << c.What;
        // A reason is given exactly when the status is not Ok, which includes Cut.
        EXPECT_EQ(result.Reason.empty(), c.Status == ExtractStatus::Ok) << c.What;
    }
}

}  // namespace
}  // namespace quarnel::extract
