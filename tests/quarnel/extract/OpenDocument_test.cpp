// SPDX-License-Identifier: GPL-3.0-or-later
// OpenDocument text made here.

#include "quarnel/extract/OpenDocument.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"
#include "tests/quarnel/extract/ZipFixture.h"

namespace quarnel::extract {
namespace {

using extracttest::MakeZip;

// Packs a small content.xml into an .odt and compares the extracted text. Spans and links join the
// words around them, and headings, paragraphs and list items each take a line of their own. A
// text:s counting three spaces and a text:tab both come out as one space, and text:line-break as a
// newline.
TEST(OpenDocument, ParagraphsSpansAndSpaces) {
    // The mimetype part comes first and is stored, as the OpenDocument format lays down for
    // packages.
    const std::string odt = MakeZip({
        {"mimetype", "application/vnd.oasis.opendocument.text", false},
        {"content.xml",
         "<office:document-content><office:automatic-styles><style:style style:name=\"P1\"/>"
         "</office:automatic-styles><office:body><office:text>"
         "<text:h>Head<text:span>ing</text:span></text:h>"
         "<text:p>one<text:s text:c=\"3\"/>two<text:tab/>three<text:line-break/>four "
         "<text:a xlink:href=\"http://x\">linked</text:a></text:p>"
         "<text:list><text:list-item><text:p>item</text:p></text:list-item></text:list>"
         "</office:text></office:body></office:document-content>",
         true},
    });
    const ExtractResult result = ExtractText(odt, "letter.odt");
    EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
    EXPECT_EQ(result.Text, "Heading\none two three\nfour linked\nitem");
}

}  // namespace
}  // namespace quarnel::extract
