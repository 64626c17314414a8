// Code-page conversions in code pages chosen through the Linux backend's
// VIREON_CODEPAGE; Windows takes its code page from the system (CodePage_test).

#include "platform/CodePage.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class CodePageTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* old = std::getenv("VIREON_CODEPAGE");
        hadOld_ = old != nullptr;
        if (old) old_ = old;
    }
    void TearDown() override {
        if (hadOld_)
            setenv("VIREON_CODEPAGE", old_.c_str(), 1);
        else
            unsetenv("VIREON_CODEPAGE");
    }
    static void Use(const char* name) {
        if (name)
            setenv("VIREON_CODEPAGE", name, 1);
        else
            unsetenv("VIREON_CODEPAGE");
    }

private:
    std::string old_;
    bool hadOld_ = false;
};

const std::string Zhong = "\xE4\xB8\xAD";  // U+4E2D in UTF-8
const std::string Eacute = "\xC3\xA9";     // U+00E9 in UTF-8
const std::string Alef = "\xD8\xA7";       // U+0627 in UTF-8

TEST_F(CodePageTest, Utf8IsTheDefault) {
    Use(nullptr);
    EXPECT_EQ(platform::AnsiCodePageName(), "UTF-8");
    EXPECT_TRUE(platform::AnsiIsUtf8());
    EXPECT_EQ(platform::Utf8ToAnsi("a" + Zhong + Eacute), "a" + Zhong + Eacute);
    EXPECT_EQ(platform::AnsiToUtf8(Zhong), Zhong);
}

TEST_F(CodePageTest, Cp936) {
    Use("CP936");
    EXPECT_EQ(platform::Utf8ToAnsi("x" + Zhong), "x\xD6\xD0");
    EXPECT_EQ(platform::Utf8ToAnsi(Alef, '@'), "@");
    EXPECT_EQ(platform::Utf8ToAnsi(Alef), "?");  // the code page's default character
    EXPECT_EQ(platform::AnsiToUtf8("x\xD6\xD0"), "x" + Zhong);
}

TEST_F(CodePageTest, Cp1252) {
    Use("CP1252");
    EXPECT_FALSE(platform::AnsiIsUtf8());
    EXPECT_EQ(platform::Utf8ToAnsi("caf" + Eacute + Zhong, '@'), "caf\xE9@");
    EXPECT_EQ(platform::AnsiToUtf8("caf\xE9"), "caf" + Eacute);
    // 0x81 is no character of CP1252.
    EXPECT_EQ(platform::AnsiToUtf8("\x81"), "\xEF\xBF\xBD");
}

TEST_F(CodePageTest, Utf8InAnySpelling) {
    for (const char* name : {"utf8", "UTF_8", "Utf-8"}) {
        Use(name);
        EXPECT_TRUE(platform::AnsiIsUtf8()) << name;
    }
}

TEST_F(CodePageTest, UnknownCodePageBehavesAsUtf8) {
    Use("NO-SUCH-CODEPAGE");
    EXPECT_EQ(platform::Utf8ToAnsi(Zhong), Zhong);
}

}  // namespace
