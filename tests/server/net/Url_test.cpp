// Percent-decoding of request targets and of query and form values, in the
// system's own code page (Url_posix_test chooses others).

#include "server/net/Url.h"

#include <gtest/gtest.h>

#include "platform/CodePage.h"

namespace {

TEST(UrlDecode, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"%41%42%zz%", "AB%zz%"},
        {"/a+b%20c", "/a+b c"},
        {"%4", std::string("\x04", 1)},
        {"%4z", "%4z"},
        {"100%", "100%"},
        {"%FF%FE", "\xFF\xFE"},  // not UTF-8: raw bytes stay
        {"%E4%B8%AD.txt",
         platform::Utf8ToAnsi("\xE4\xB8\xAD.txt", '@')},  // UTF-8 into the code page, "@" for what it lacks
        {"caf%C3%A9", platform::Utf8ToAnsi("caf\xC3\xA9")},
        {"plain", "plain"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four-byte forms are not taken as UTF-8
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        UrlDecode(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(IsUtf8, Table) {
    EXPECT_TRUE(IsUtf8("\xC3\xA9"));
    EXPECT_TRUE(IsUtf8("a\xE4\xB8\xAD"));
    EXPECT_FALSE(IsUtf8("ascii only"));  // no multibyte sequence
    EXPECT_FALSE(IsUtf8("\xA9"));
    EXPECT_FALSE(IsUtf8("\xC3"));
    EXPECT_FALSE(IsUtf8("\xE4\xB8"));
    EXPECT_FALSE(IsUtf8("\xF0\x9F\x98\x80"));
    EXPECT_TRUE(IsUtf8(std::string("\xC3\xA9\0\xFF", 4)));  // stops at the zero byte
}

TEST(DecodeQueryValue, PlusPercentAndBrokenSequences) {
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"abc", "abc"},
        {"a+b", "a b"},
        {"a%20b", "a b"},
        {"a%2Bb", "a+b"},      // an encoded plus stays a plus
        {"%2b%2F%3a", "+/:"},  // either case of hex digit
        {"%2Fdata%2Fa.txt", "/data/a.txt"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},  // bytes as sent, no code page conversion
        {"%FF%00x", std::string("\xFF\0x", 3)},
        {"ab%zz", "ab%zz"},  // not hex: the "%" stays
        {"a%4zb", "a%4zb"},
        {"%%41", "%A"},
        {"abc%", "abc"},  // a "%" in the last two positions ends the value
        {"abc%4", "abc"},
        {"abc%4x", "abc%4x"},
        {"%", ""},
        {"+%2", " "},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(DecodeQueryValue(in), out) << in;
}

}  // namespace
