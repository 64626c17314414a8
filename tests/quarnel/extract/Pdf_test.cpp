// SPDX-License-Identifier: GPL-3.0-or-later
// PDF: a text layer made here, and files that cannot be read. Windows builds
// have no PDF reader and say so.

#include "quarnel/extract/Pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnel/extract/Extract.h"
#include "tests/quarnel/extract/PdfFixture.h"
#include "tests/support/HostOnly.h"

namespace quarnel::extract {
namespace {

using extracttest::MakePdf;

// Makes PDFs in memory with MakePdf and checks what ExtractText says about them. Builds other than
// Windows must return the text layer, or fail with a telling reason and no text; Windows builds
// must report even a good file as Unsupported.
TEST(Pdf, TextLayerOfAPage) {
    SKIP_ON_WINDOWS("the Windows build reads no PDF");
    const ExtractResult result = ExtractText(MakePdf("Hello PDF world"), "paper.pdf");
    EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
    EXPECT_EQ(result.Text, "Hello PDF world");
}

TEST(Pdf, UnreadableFilesFail) {
    SKIP_ON_WINDOWS("the Windows build reads no PDF");
    // In revision 2 of the standard security handler the /O and /U entries are strings of 32
    // bytes.
    const std::string pad(32, 'x');
    // MakePdf numbers the extra object 6, which is what /Encrypt 6 0 R in the trailer points to.
    const std::string encrypted =
        MakePdf("secret", "/Encrypt 6 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]",
                "<< /Filter /Standard /V 1 /R 2 /O (" + pad + ") /U (" + pad + ") /P -4 >>");
    struct Case {
        const char* What;
        std::string Bytes;
        const char* Reason;
    };
    // The first 60 bytes end just after object 1, before any page or cross-reference table.
    const Case cases[] = {
        {"garbage", "%PDF-1.4\n\x01\x02 this is no PDF at all", "broken"},
        {"truncated", MakePdf("Hello").substr(0, 60), "broken"},
        {"encrypted", encrypted, "encrypted"},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Bytes, "bad.pdf");
        EXPECT_EQ(result.Status, ExtractStatus::Failed) << c.What;
        // Looks for a word inside the reason, so the rest of the message may change.
        EXPECT_NE(result.Reason.find(c.Reason), std::string::npos) << c.What << ": " << result.Reason;
        EXPECT_EQ(result.Text, "") << c.What;
    }
}

TEST(Pdf, WindowsSaysUnsupported) {
    if (!testsupport::OnWindows) GTEST_SKIP() << "Linux builds read PDF";
    EXPECT_EQ(ExtractText(MakePdf("Hello"), "paper.pdf").Status, ExtractStatus::Unsupported);
}

}  // namespace
}  // namespace quarnel::extract
