// The stored form of the password: its text, a new hash and the comparison.

#include "server/routing/StoredPassword.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// 1000 iterations keep the tests quick; the text says how many were used.
constexpr std::uint32_t QuickIterations = 1000;

// The count of 1000 passed in has to come back out of the text, because the text carries its own
// cost. A password can then be checked from the stored string alone, even after the default count
// changes.
TEST(StoredPassword, NewHashIsSaltedAndReadBack) {
    const auto text = HashPassword("correct horse", QuickIterations);
    ASSERT_TRUE(text);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test
    // and a match further in does not pass.
    EXPECT_EQ(text->rfind("pbkdf2-sha256$1000$", 0), 0u) << *text;
    EXPECT_EQ(text->find("correct horse"), std::string::npos);
    const auto stored = ParseStoredPassword(*text);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->Iterations, QuickIterations);
    EXPECT_EQ(stored->Salt.size(), PasswordSaltBytes);
    EXPECT_EQ(stored->Hash.size(), PasswordHashBytes);
    EXPECT_TRUE(PasswordMatches("correct horse", *stored));
    // Near misses: nothing at all, one character short, one trailing space, another case. A
    // comparison that trimmed, cut or folded the password would accept one of them.
    for (const char* wrong : {"", "correct hors", "correct horse ", "Correct horse"})
        EXPECT_FALSE(PasswordMatches(wrong, *stored)) << wrong;
    EXPECT_NE(HashPassword("correct horse", QuickIterations), text) << "every hash has a salt of its own";
}

TEST(StoredPassword, DefaultCostIsTheSlowOne) {
    EXPECT_GE(PasswordIterations, 600000u);
    EXPECT_EQ(PasswordSaltBytes, 16u);
}

TEST(StoredPassword, TextsThatAreNoHash) {
    const std::string salt = "AAAAAAAAAAAAAAAAAAAAAA==";
    const std::string hash = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=";
    // The same pieces parse when put together properly, so a refusal below comes from the part
    // that was changed and not from the salt or hash text.
    ASSERT_TRUE(ParseStoredPassword("pbkdf2-sha256$600000$" + salt + "$" + hash));
    for (const std::string& text :
         {std::string(), std::string("secret"), "pbkdf2-sha1$600000$" + salt + "$" + hash,
          "PBKDF2-SHA256$600000$" + salt + "$" + hash, "pbkdf2-sha256$$" + salt + "$" + hash,
          "pbkdf2-sha256$0$" + salt + "$" + hash, "pbkdf2-sha256$0600000$" + salt + "$" + hash,
          "pbkdf2-sha256$-1$" + salt + "$" + hash, "pbkdf2-sha256$1e6$" + salt + "$" + hash,
          "pbkdf2-sha256$999999999$" + salt + "$" + hash,  // a damaged file, not a cost anyone chose
          "pbkdf2-sha256$600000$$" + hash, "pbkdf2-sha256$600000$" + salt + "$",
          "pbkdf2-sha256$600000$" + salt + "$AAAA",  // a hash of the wrong length
          "pbkdf2-sha256$600000$" + salt + "$" + hash + "$", "pbkdf2-sha256$600000$" + salt,
          "pbkdf2-sha256$600000$!!!!$" + hash})
        EXPECT_FALSE(ParseStoredPassword(text)) << text;
}

TEST(StoredPassword, ConstantTimeEqualIsEquality) {
    EXPECT_TRUE(ConstantTimeEqual("", ""));
    EXPECT_TRUE(ConstantTimeEqual("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEqual("abc", "xbc"));
    EXPECT_FALSE(ConstantTimeEqual("abc", "abcd"));
    // The length 2 is given because a plain literal would end at the NUL. A comparison that
    // stopped there would see "a" twice and call them equal.
    EXPECT_FALSE(ConstantTimeEqual(std::string("a\0", 2), "a"));
}

}  // namespace
