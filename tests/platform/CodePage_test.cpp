// Code-page conversions in the code page of the system the program runs on:
// UTF-8 on Linux unless VIREON_CODEPAGE names another (CodePage_posix_test),
// the system's ANSI code page on Windows (1252 under Wine).

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string Zhong = "\xE4\xB8\xAD";  // U+4E2D in UTF-8
const std::string Eacute = "\xC3\xA9";     // U+00E9 in UTF-8
const std::string Euro = "\xE2\x82\xAC";   // U+20AC in UTF-8

// What the code page makes of "café €", and of U+4E2D with the code page's own
// default character and with "@" for what it lacks.
struct PageCase {
    const char* name;
    std::string cafeEuro, zhong, zhongOrAt;
};

const PageCase* ThePage() {
    static const PageCase pages[] = {
        {"UTF-8", "caf" + Eacute + " " + Euro, Zhong, Zhong},
        {"CP1252", "caf\xE9 \x80", "?", "@"},
    };
    for (const PageCase& page : pages)
        if (platform::AnsiCodePageName() == page.name) return &page;
    return nullptr;
}

TEST(SystemCodePage, ConvertsUtf8BothWays) {
    const PageCase* page = ThePage();
    if (page == nullptr) GTEST_SKIP() << "no expectations for " << platform::AnsiCodePageName();
    EXPECT_EQ(platform::Utf8ToAnsi("caf" + Eacute + " " + Euro), page->cafeEuro);
    EXPECT_EQ(platform::AnsiToUtf8(page->cafeEuro), "caf" + Eacute + " " + Euro);
    EXPECT_EQ(platform::Utf8ToAnsi("plain ASCII"), "plain ASCII");
    EXPECT_EQ(platform::AnsiToUtf8(""), "");
    EXPECT_EQ(platform::AnsiIsUtf8(), std::string(page->name) == "UTF-8");
}

TEST(SystemCodePage, WhatThePageLacksBecomesTheDefaultCharacter) {
    const PageCase* page = ThePage();
    if (page == nullptr) GTEST_SKIP() << "no expectations for " << platform::AnsiCodePageName();
    EXPECT_EQ(platform::Utf8ToAnsi("x" + Zhong), "x" + page->zhong);
    EXPECT_EQ(platform::Utf8ToAnsi("caf" + Eacute + Zhong, '@'),
              platform::Utf8ToAnsi("caf" + Eacute) + page->zhongOrAt);
    EXPECT_EQ(platform::Utf16ToAnsi(u"\u4E2D", '@'), page->zhongOrAt);
    EXPECT_EQ(platform::AnsiToUtf8(platform::Utf8ToAnsi(Zhong)), page->zhong == Zhong ? Zhong : "?");
}

TEST(Utf8Decoding, StrictRejectsMalformedInput) {
    EXPECT_TRUE(platform::Utf8ToUtf16Strict("a" + Zhong).has_value());
    EXPECT_EQ(*platform::Utf8ToUtf16Strict("\xF0\x9F\x98\x80"), std::u16string({0xD83D, 0xDE00}));
    for (const char* bad : {"\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xC3", "\xFF", "\x80"})
        EXPECT_FALSE(platform::Utf8ToUtf16Strict(bad).has_value()) << bad;
}

TEST(Utf8Decoding, LenientReplacesBadBytes) {
    // An overlong slash must never turn into a real slash.
    EXPECT_EQ(platform::Utf8ToUtf16Lenient("\xC0\xAF"), std::u16string({0xFFFD, 0xFFFD}));
    EXPECT_EQ(platform::Utf16ToUtf8(std::u16string({0x41, 0xD800})), "A?");
}

TEST(Utf8Encoding, AppendsEachLengthAndReplacesWhatIsNoCharacter) {
    const std::string Replacement = "\xEF\xBF\xBD";
    const struct {
        char32_t cp;
        std::string utf8;
    } cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, Eacute},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x4E2D, Zhong},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"},
        {0x10FFFF, "\xF4\x8F\xBF\xBF"},
        // Surrogates and values past the last code point would make malformed UTF-8.
        {0xD800, Replacement},
        {0xDFFF, Replacement},
        {0x110000, Replacement},
        {0xFFFFFFFF, Replacement},
    };
    for (const auto& c : cases) {
        std::string out = "x";
        platform::AppendUtf8(out, c.cp);
        EXPECT_EQ(out, "x" + c.utf8) << std::hex << static_cast<unsigned long>(c.cp);
    }
}

}  // namespace
