/*
 * Checks the hash, the keyed hash and the equality helper against known answers. Digests go
 * through HexOf, so a mismatch prints as readable hex rather than raw bytes.
 */
#include "common/Sha256.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Takes two digits at a time, so "aa" becomes the byte 0xAA. The text needs an even number of hex
// digits: a lone last digit would become a byte of its own, and std::stoi throws when it finds no
// digit to convert.
std::string FromHex(const std::string& hex) {
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

// FIPS 180-4 examples, and lengths around the padding's block boundary.
TEST(Sha256, KnownDigests) {
    // With 55 bytes the 0x80 mark and the eight length bytes just fill one 64-byte block (55 + 1 +
    // 8); 56 or 64 bytes need a second one.
    const struct {
        std::string Input, Digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
        {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
        {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& c : cases) EXPECT_EQ(HexOf(Sha256(c.Input)), c.Digest) << c.Input.size() << " bytes";
}

// RFC 4231 test cases 1, 2 and 6 (a key longer than the block).
TEST(Sha256, HmacKnownValues) {
    EXPECT_EQ(HexOf(HmacSha256(std::string(20, '\x0b'), "Hi There")),
              "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7");
    EXPECT_EQ(HexOf(HmacSha256("Jefe", "what do ya want for nothing?")),
              "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
    // 262 digits make a key of 131 bytes.
    EXPECT_EQ(
        HexOf(HmacSha256(FromHex(std::string(262, 'a')), "Test Using Larger Than Block-Size Key - Hash Key First")),
        "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54");
}

TEST(Sha256, ConstantTimeEqualComparesWholeTexts) {
    EXPECT_TRUE(ConstantTimeEqual("secret", "secret"));
    EXPECT_FALSE(ConstantTimeEqual("secret", "secreT"));
    // The shorter text is a prefix of the longer, so comparing only the common length would call
    // them equal.
    EXPECT_FALSE(ConstantTimeEqual("secret", "secret2"));
    EXPECT_TRUE(ConstantTimeEqual("", ""));
}

}  // namespace
