#include "quarnel/content/Snippet.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/CodePage.h"

namespace quarnel::content {
namespace {

// Where a part of the snippet starts, in UTF-16 code units.
std::uint32_t Units(const std::string& text, const std::string& part) {
    return static_cast<std::uint32_t>(platform::Utf8ToUtf16Lenient(text.substr(0, text.find(part))).size());
}

TEST(Snippet, MarksCountUtf16Units) {
    const Snippet s = MakeSnippet("前 😀 x \x01target\x02 and \x01more\x02");
    EXPECT_EQ(s.text, "前 😀 x target and more");
    ASSERT_EQ(s.marks.size(), 2u);
    EXPECT_EQ(s.marks[0], (Mark{Units(s.text, "target"), 6}));
    EXPECT_EQ(s.marks[1], (Mark{Units(s.text, "more"), 4}));
    EXPECT_EQ(s.marks[0].start, 7u);  // 前, space, the emoji's two units, space, x, space
}

TEST(Snippet, CutsAroundTheMatchAtCharacterBoundaries) {
    std::string before, after;
    for (int i = 0; i < 100; ++i) before += "北京 word ";
    for (int i = 0; i < 100; ++i) after += " tail ünï";
    const Snippet s = MakeSnippet(before + "\x01needle\x02" + after);
    const std::u16string units = platform::Utf8ToUtf16Lenient(s.text);
    EXPECT_LE(units.size(), 202u);
    EXPECT_EQ(s.text.rfind("…", 0), 0u);
    EXPECT_EQ(s.text.substr(s.text.size() - 3), "…");
    ASSERT_EQ(s.marks.size(), 1u);
    EXPECT_EQ(units.substr(s.marks[0].start, s.marks[0].length), u"needle");
    EXPECT_TRUE(platform::Utf8ToUtf16Strict(s.text).has_value());  // no character cut in half
}

TEST(Snippet, BlanksCollapseAndBrokenBytesAreReplaced) {
    const Snippet s = MakeSnippet(
        "a\n\n\t b\xFF \x01"
        "c\x02");
    EXPECT_EQ(s.text, "a b\xEF\xBF\xBD c");
    ASSERT_EQ(s.marks.size(), 1u);
    EXPECT_EQ(s.marks[0], (Mark{5, 1}));
}

TEST(Snippet, WithoutMatchesTakesTheStart) {
    const Snippet s = MakeSnippet(std::string(500, 'x'));
    EXPECT_TRUE(s.marks.empty());
    EXPECT_EQ(s.text, std::string(200, 'x') + "…");
}

}  // namespace
}  // namespace quarnel::content
