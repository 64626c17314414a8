// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the extractor by name and content, and the limits every kind shares.

#include "quarnel/extract/Extract.h"

#include <gtest/gtest.h>

#include "tests/quarnel/extract/ZipFixture.h"

namespace quarnel::extract {
namespace {

TEST(Extract, KindByNameThenByContent) {
    struct Case {
        const char* Name;
        std::string Bytes;
        DocumentKind Kind;
    };
    const Case cases[] = {
        {"notes.TXT", "x", DocumentKind::PlainText},
        {"C:\\src\\main.cpp", "x", DocumentKind::PlainText},
        {"/home/u/README.md", "x", DocumentKind::Markdown},
        {"index.HTM", "x", DocumentKind::Html},
        {"a.b/report.docx", "x", DocumentKind::ZipDocument},
        {"sheet.ods", "x", DocumentKind::ZipDocument},
        {"letter.rtf", "x", DocumentKind::Rtf},
        {"paper.pdf", "x", DocumentKind::Pdf},
        {"photo.jpg", "\xFF\xD8", DocumentKind::Unknown},
        {"program.exe", "MZ", DocumentKind::Unknown},
        {"Makefile", "all:", DocumentKind::PlainText},
        {"scan", "%PDF-1.7", DocumentKind::Pdf},
        {"memo", "{\\rtf1 x}", DocumentKind::Rtf},
        {"archive", "PK\x03\x04", DocumentKind::ZipDocument},
        {"folder.d/noext", "x", DocumentKind::PlainText},
    };
    for (const Case& c : cases) EXPECT_EQ(DetectKind(c.Bytes, c.Name), c.Kind) << c.Name;
}

TEST(Extract, UnknownKindsAndOversizedContainers) {
    const ExtractResult unknown = ExtractText("\xFF\xD8\xFF", "photo.jpg");
    EXPECT_EQ(unknown.Status, ExtractStatus::Unsupported);
    EXPECT_FALSE(unknown.Reason.empty());

    ExtractLimits limits;
    limits.MaxInput = 100;
    const std::string docx =
        extracttest::MakeDocx("<w:p><w:r><w:t>" + std::string(200, 'w') + "</w:t></w:r></w:p>", false);
    const ExtractResult big = ExtractText(docx, "big.docx", limits);
    EXPECT_EQ(big.Status, ExtractStatus::Failed);
    EXPECT_NE(big.Reason.find("input limit"), std::string::npos);
}

TEST(Extract, TimeLimitCutsLongWork) {
    ExtractLimits limits;
    limits.MaxTime = std::chrono::milliseconds(0);
    std::string body;
    for (int i = 0; i < 20000; ++i) body += "<w:p><w:r><w:t>word</w:t></w:r></w:p>";
    const ExtractResult result = ExtractText(extracttest::MakeDocx(body), "long.docx", limits);
    EXPECT_EQ(result.Status, ExtractStatus::Cut);
    EXPECT_NE(result.Reason.find("time"), std::string::npos);
}

}  // namespace
}  // namespace quarnel::extract
