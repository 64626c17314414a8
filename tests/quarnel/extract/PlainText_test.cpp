// SPDX-License-Identifier: GPL-3.0-or-later
// Text files: every encoding we read, binary content, and output beyond the limit.

#include "quarnel/extract/PlainText.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"
#include "quarnel/extract/Extract.h"

namespace quarnel::extract {
namespace {

// "中文句子。" in UTF-8.
const std::string Chinese = "\xE4\xB8\xAD\xE6\x96\x87\xE5\x8F\xA5\xE5\xAD\x90\xE3\x80\x82";

// Writes a byte order mark and then each UTF-16 unit in the chosen byte order. U+4E2D becomes 2D
// 4E in little endian and 4E 2D in big endian.
std::string Utf16(const std::string& utf8, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (char16_t unit : platform::Utf8ToUtf16Lenient(utf8)) {
        const char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

TEST(PlainText, DecodesEachEncoding) {
    struct Case {
        const char* What;
        std::string Bytes;
        std::string Text;
    };
    // Byte order marks select the encoding and do not reach the text. Bytes that are not valid
    // UTF-8 are read one by one as 8-bit characters instead of failing: C0 AF becomes U+00C0 and
    // U+00AF. ED BF BF would encode the surrogate U+DFFF, so it takes the same path. The odd byte
    // after UTF-16 text is dropped.
    const Case cases[] = {
        {"UTF-8", "Hello " + Chinese, "Hello " + Chinese},
        {"UTF-8 with BOM", "\xEF\xBB\xBFword " + Chinese, "word " + Chinese},
        {"UTF-16 LE", Utf16("le " + Chinese, false), "le " + Chinese},
        {"UTF-16 BE", Utf16("be " + Chinese, true), "be " + Chinese},
        {"UTF-16 odd length", Utf16("odd", false) + "x", "odd"},
        // Bytes 0x80-0x9F stay out of the 8-bit cases: Windows code pages read them otherwise.
        {"Latin-1", "caf\xE9 na\xEFve", "caf\xC3\xA9 na\xC3\xAFve"},
        {"overlong UTF-8 is no UTF-8", "a\xC0\xAF", "a\xC3\x80\xC2\xAF"},
        {"a UTF-8 surrogate is no UTF-8", "\xED\xBF\xBF", "\xC3\xAD\xC2\xBF\xC2\xBF"},
        {"truncated UTF-8 is no UTF-8", "ok\xE4\xB8", "ok\xC3\xA4\xC2\xB8"},
        {"four-byte UTF-8", "\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Bytes, "notes.txt");
        EXPECT_EQ(result.Status, ExtractStatus::Ok) << c.What;
        EXPECT_EQ(result.Text, c.Text) << c.What;
    }
}

TEST(PlainText, BinaryContentIsUnsupported) {
    std::string binary = "MZ\x90";
    binary += std::string(200, '\0') + "This program cannot be run";
    std::string controls;
    // Three of every five bytes are control characters but none is NUL, so looking for NUL bytes
    // alone would not catch this input.
    for (int i = 0; i < 100; ++i) controls += "ab\x01\x02\x03";
    for (const std::string& bytes : {binary, controls}) {
        const ExtractResult result = ExtractText(bytes, "report.txt");
        EXPECT_EQ(result.Status, ExtractStatus::Unsupported);
        EXPECT_NE(result.Reason.find("binary"), std::string::npos);
        EXPECT_EQ(result.Text, "");
    }
}

TEST(PlainText, LongLineIsCutAtTheOutputLimitOnACharacterBoundary) {
    const std::string line = std::string(5 * MiB, 'a');
    const ExtractResult big = ExtractText(line, "one-line.log");
    EXPECT_EQ(big.Status, ExtractStatus::Cut);
    // Each character is one byte here, so the cut lands exactly on the default limit.
    EXPECT_EQ(big.Text.size(), ExtractLimits{}.MaxOutput);

    ExtractLimits small;
    small.MaxOutput = 10;  // three characters of three bytes each fit, the fourth does not
    const ExtractResult cut = ExtractText(Chinese, "cn.txt", small);
    EXPECT_EQ(cut.Status, ExtractStatus::Cut);
    // Nine bytes are three whole characters; a tenth byte would be the start of the fourth and
    // leave invalid UTF-8.
    EXPECT_EQ(cut.Text, Chinese.substr(0, 9));
}

TEST(PlainText, InputBeyondTheLimitGivesItsBeginning) {
    ExtractLimits limits;
    limits.MaxInput = 8;
    const ExtractResult result = ExtractText("first second third", "a.txt", limits);
    EXPECT_EQ(result.Status, ExtractStatus::Cut);
    EXPECT_EQ(result.Text, "first se");
    // The limit falls inside a character: the whole characters before it stay UTF-8.
    limits.MaxInput = 7;
    // Seven bytes hold two characters and the first byte of the third. Were that byte kept, the
    // input would no longer be valid UTF-8 and would be read as 8-bit text, as in the truncated
    // case of DecodesEachEncoding.
    const ExtractResult split = ExtractText(Chinese, "cn.txt", limits);
    EXPECT_EQ(split.Status, ExtractStatus::Cut);
    EXPECT_EQ(split.Text, Chinese.substr(0, 6));
}

}  // namespace
}  // namespace quarnel::extract
