// SPDX-License-Identifier: GPL-3.0-or-later
// PDF: a text layer made here, and files that cannot be read. Windows builds
// have no PDF reader and say so.

#include "quarnel/extract/Pdf.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quarnel/extract/Extract.h"
#include "tests/support/HostOnly.h"

namespace quarnel::extract {
namespace {

// A one-page PDF showing `text` in Helvetica, with a correct cross-reference
// table; trailerExtra joins the trailer and extraObject (numbered 6) the file.
std::string MakePdf(const std::string& text, const std::string& trailerExtra = "",
                    const std::string& extraObject = "") {
    const std::string stream = "BT /F1 24 Tf 72 700 Td (" + text + ") Tj ET";
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> "
        "/Contents 4 0 R >>",
        "<< /Length " + std::to_string(stream.size()) + " >>\nstream\n" + stream + "\nendstream",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
    };
    if (!extraObject.empty()) objects.push_back(extraObject);
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        const std::string number = std::to_string(offset);
        pdf += std::string(10 - number.size(), '0') + number + " 00000 n \n";
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R " + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

TEST(Pdf, TextLayerOfAPage) {
    SKIP_ON_WINDOWS("the Windows build reads no PDF");
    const ExtractResult result = ExtractText(MakePdf("Hello PDF world"), "paper.pdf");
    EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
    EXPECT_EQ(result.Text, "Hello PDF world");
}

TEST(Pdf, UnreadableFilesFail) {
    SKIP_ON_WINDOWS("the Windows build reads no PDF");
    const std::string pad(32, 'x');
    const std::string encrypted =
        MakePdf("secret", "/Encrypt 6 0 R /ID [<00112233445566778899aabbccddeeff> <00112233445566778899aabbccddeeff>]",
                "<< /Filter /Standard /V 1 /R 2 /O (" + pad + ") /U (" + pad + ") /P -4 >>");
    struct Case {
        const char* What;
        std::string Bytes;
        const char* Reason;
    };
    const Case cases[] = {
        {"garbage", "%PDF-1.4\n\x01\x02 this is no PDF at all", "broken"},
        {"truncated", MakePdf("Hello").substr(0, 60), "broken"},
        {"encrypted", encrypted, "encrypted"},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Bytes, "bad.pdf");
        EXPECT_EQ(result.Status, ExtractStatus::Failed) << c.What;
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
