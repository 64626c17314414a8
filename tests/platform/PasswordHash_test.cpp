// The system's PBKDF2 against published vectors, and its random source.

#include "platform/PasswordHash.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Two lowercase digits for each byte, the form the expected keys are written in.
std::string Hex(const std::string& bytes) {
    std::string text;
    char pair[3];
    // The bytes are taken as unsigned: a signed 0x9c would widen to ffffff9c, and snprintf would
    // cut that to "ff".
    for (unsigned char c : bytes) {
        std::snprintf(pair, sizeof pair, "%02x", c);
        text += pair;
    }
    return text;
}

TEST(PasswordHash, Pbkdf2HmacSha256GivesThePublishedKeys) {
    struct Case {
        const char* password;
        const char* salt;
        std::uint32_t iterations;
        std::size_t length;
        const char* key;
    };
    // RFC 7914, section 11.
    const Case cases[] = {
        {"passwd", "salt", 1, 64,
         "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc49ca9cccf179b645991664b39d77ef317c71b845b1e30"
         "b"
         "d509112041d3a19783"},
        {"Password", "NaCl", 80000, 32, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
    };
    // SHA-256 yields 32 bytes a block, so the 64 byte key needs two blocks joined in order, while
    // the 32 byte key is one block put through many rounds.
    for (const Case& c : cases) {
        const auto key = platform::Pbkdf2HmacSha256(c.password, c.salt, c.iterations, c.length);
        // Stops the test here, as the key is dereferenced next.
        ASSERT_TRUE(key) << c.password;
        EXPECT_EQ(Hex(*key), c.key) << c.password;
    }
    EXPECT_FALSE(platform::Pbkdf2HmacSha256("x", "salt", 0, 32)) << "no iterations is no derivation";
}

TEST(PasswordHash, RandomBytesDifferEachTime) {
    const auto a = platform::CryptoRandomBytes(16);
    const auto b = platform::CryptoRandomBytes(16);
    // Both must hold a value before they are compared below. Two honest draws of 16 bytes agree by
    // chance once in 2^128.
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 16u);
    EXPECT_NE(*a, *b);
}

}  // namespace
