// Base64 both ways: the RFC 4648 vectors and texts that are no Base64.

#include "server/net/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, Rfc4648VectorsBothWays) {
    // The last case contains a zero byte, so its length is given; without it the string would end
    // before the first byte.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {std::string("\0\xff\xfe", 3), "AP/+"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(EncodeBase64(bytes), text);
        EXPECT_EQ(DecodeBase64(text), bytes) << text;
    }
}

TEST(Base64, TextsThatAreNoBase64) {
    // Missing, surplus or misplaced padding, blanks, line ends and the URL alphabet's "-" and "_"
    // are all refused.
    for (const char* text :
         {"Zg", "Zg=", "Zm9", "Z===", "====", "Zg==Zg==", "Zm=v", "Zm9v!", "Zm9 v", "Zm9v\n", "Zm9-", "Zm9_"})
        EXPECT_FALSE(DecodeBase64(text)) << text;
}

}  // namespace
