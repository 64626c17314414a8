// Decoding of query and form values, shared by the search and download handlers.

#include <gtest/gtest.h>

#include "server/net/ZevUzizUra.h"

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
