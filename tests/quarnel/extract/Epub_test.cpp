// SPDX-License-Identifier: GPL-3.0-or-later
// EPUB books made here.

#include "quarnel/extract/Epub.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"
#include "tests/quarnel/extract/ZipFixture.h"

namespace quarnel::extract {
namespace {

using extracttest::MakeZip;

TEST(Epub, ChaptersThroughTheHtmlReader) {
    const std::string epub = MakeZip({
        {"mimetype", "application/epub+zip", false},
        {"META-INF/container.xml", "<container/>", true},
        {"OEBPS/content.opf", "<package><metadata>not text</metadata></package>", true},
        {"OEBPS/ch1.xhtml", "<html><body><h1>Chapter</h1><p>Once&#160;upon</p></body></html>", true},
        {"OEBPS/ch2.xhtml", "<html><body><p>\xE4\xB8\xAD\xE6\x96\x87</p></body></html>", true},
    });
    const ExtractResult result = ExtractText(epub, "book.epub");
    EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
    EXPECT_EQ(result.Text, "Chapter\nOnce upon\n\xE4\xB8\xAD\xE6\x96\x87");
}

}  // namespace
}  // namespace quarnel::extract
