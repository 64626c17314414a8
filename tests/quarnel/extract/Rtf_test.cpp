// SPDX-License-Identifier: GPL-3.0-or-later
// RTF: body text, escapes, skipped groups and hostile nesting.

#include "quarnel/extract/Rtf.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"

namespace quarnel::extract {
namespace {

// Feeds RTF to ExtractText and compares the visible text, with control words, font and colour
// tables, document info, pictures and unknown starred groups left out. Unclosed groups and surplus
// closing braces still give Ok, while extreme nesting gives Cut and bytes that are not RTF give
// Failed.
TEST(Rtf, TextOfADocument) {
    struct Case {
        const char* Rtf;
        const char* Text;
    };
    const Case cases[] = {
        {"{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Times New Roman;}}{\\colortbl;\\red255\\green0\\blue0;}"
         "{\\stylesheet{\\s0 Normal;}}{\\info{\\title Secret title}{\\author Someone}}"
         "\\pard\\plain Hello {\\b bold}world\\par Second line\\par}",
         "Hello boldworld\nSecond line"},
        {"{\\rtf1\\ansi caf\\'e9 \\u20013?\\u25991?\\par}", "caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87"},
        {"{\\rtf1\\uc2 \\u20013\\'81\\'82 x\\uc0\\u25991 y}", "\xE4\xB8\xAD x\xE6\x96\x87y"},
        {"{\\rtf1 \\u-10179?\\u-8704?}", "\xF0\x9F\x98\x80"},  // a surrogate pair: U+1F600
        {"{\\rtf1 {\\*\\generator Writer;}{\\*\\unknowndest hidden}{\\pict\\pngblip 89504e47}seen}", "seen"},
        {"{\\rtf1 a\\{b\\}c\\\\d\\tab e\\~f}", "a{b}c\\d e f"},
        {"{\\rtf1 \\bin5 {}}}}xafter}", "xafter"},
        {"{\\rtf1 \\b1234567890123456789 x \\verylongcontrolwordthatgoesonandonandonandon y}", "x y"},
        {"{\\rtf1 unclosed {\\b group", "unclosed group"},
        {"{\\rtf1 extra}}} closers}", "extra closers"},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Rtf, "letter.rtf");
        EXPECT_EQ(result.Status, ExtractStatus::Ok) << c.Rtf << ": " << result.Reason;
        EXPECT_EQ(result.Text, c.Text) << c.Rtf;
    }
}

TEST(Rtf, DeepNestingIsCutAndOtherBytesFail) {
    std::string deep = "{\\rtf1 start";
    // None of these groups closes, so the nesting grows by one with each brace.
    for (int i = 0; i < 100000; ++i) deep += "{";
    const ExtractResult nested = ExtractText(deep, "deep.rtf");
    EXPECT_EQ(nested.Status, ExtractStatus::Cut);
    EXPECT_EQ(nested.Text, "start");

    const ExtractResult notRtf = ExtractText("just words", "fake.rtf");
    EXPECT_EQ(notRtf.Status, ExtractStatus::Failed);
}

}  // namespace
}  // namespace quarnel::extract
