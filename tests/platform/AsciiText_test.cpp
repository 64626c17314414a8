// ASCII letter case and hexadecimal digits: only ASCII letters and digits
// count, every other byte (code page bytes from 0x80 up included) stays.

#include "platform/AsciiText.h"

#include <gtest/gtest.h>

#include <string>

TEST(AsciiText, LowerCaseTouchesOnlyAsciiLetters) {
    EXPECT_EQ(platform::AsciiLower("-CONFIG Az@[`{"), "-config az@[`{");
    // "\xC4" is Ä in Latin-1 and a UTF-8 lead byte: never a letter here.
    EXPECT_EQ(platform::AsciiLower(std::string("\xC4\xD6Q\0Z", 5)), std::string("\xC4\xD6q\0z", 5));
    EXPECT_TRUE(platform::SameAsciiText("Settings", "sETTINGS"));
    EXPECT_TRUE(platform::SameAsciiText("", ""));
    EXPECT_FALSE(platform::SameAsciiText("port", "port "));
    EXPECT_FALSE(platform::SameAsciiText("\xC4", "\xE4"));  // Latin-1 Ä and ä differ
    EXPECT_FALSE(platform::SameAsciiText("@", "`"));        // 0x40 and 0x60 are no letters
}

TEST(AsciiText, HexDigitValue) {
    const std::pair<char, int> cases[] = {
        {'0', 0},  {'9', 9},  {'a', 10}, {'F', 15}, {'f', 15}, {'A', 10},  //
        {'g', -1}, {'G', -1}, {'/', -1}, {':', -1}, {'@', -1}, {'`', -1}, {' ', -1}, {'\0', -1}, {'\xC1', -1},
    };
    for (const auto& [c, value] : cases) EXPECT_EQ(platform::HexDigitValue(c), value) << int(c);
}
