/*
 * Mints sign-in codes, reads them back, and checks the key file they depend on. The current time
 * is an argument, so expiry is tested with fixed numbers and no waiting. A refused code or an
 * unusable key file shows as an empty result.
 */
#include "common/SignInCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/WholeFile.h"
#include "tests/support/TempFolder.h"

namespace {

const std::string TestKey(32, 'k');
constexpr std::int64_t TestNow = 1'800'000'000;

TEST(SignInCode, ReadsBackWhatWasMinted) {
    const auto code = MintSignInCode(TestKey, TSignInPurpose::Phone, 600, TestNow);
    ASSERT_TRUE(code);
    EXPECT_EQ(code->find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789."), std::string::npos) << *code;
    // The second of expiry itself still counts as valid; the next test shows that one second
    // later, at 601, the code is refused.
    const auto read = ReadSignInCode(TestKey, *code, TestNow + 600);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->Purpose, TSignInPurpose::Phone);
    EXPECT_EQ(read->Expiry, TestNow + 600);
    EXPECT_EQ(read->Nonce.size(), 24u);
    EXPECT_NE(MintSignInCode(TestKey, TSignInPurpose::Phone, 600, TestNow), code) << "every code has its own nonce";
}

TEST(SignInCode, RefusesExpiredAlteredForeignAndMalformedCodes) {
    const std::string code = *MintSignInCode(TestKey, TSignInPurpose::ThisComputer, 600, TestNow);
    EXPECT_FALSE(ReadSignInCode(TestKey, code, TestNow + 601)) << "expired";
    EXPECT_FALSE(ReadSignInCode(std::string(32, 'x'), code, TestNow)) << "another server's key";
    std::string longer = code;
    longer[2] = '9';  // a later expiry
    // Read at TestNow, long before either expiry, so the refusal comes from the alteration and not
    // from the clock.
    EXPECT_FALSE(ReadSignInCode(TestKey, longer, TestNow));
    std::string otherPurpose = code;
    otherPurpose[0] = 'p';
    EXPECT_FALSE(ReadSignInCode(TestKey, otherPurpose, TestNow));
    // The last two start from a good code, with one character too many and one too few.
    for (const std::string& bad :
         std::vector<std::string>{"", ".", "s...", "s.1.2.3", code + ".", code.substr(0, code.size() - 1)})
        EXPECT_FALSE(ReadSignInCode(TestKey, bad, TestNow)) << bad;
}

TEST(SignInCode, ServerKeyIsMadeOnceAndKept) {
    testsupport::TempFolder folder;
    // The first start may find no folder yet.
    const std::string path = ServerKeyPath(folder.Path() + "/Vireon/config.ini");
    EXPECT_EQ(path, folder.Path() + "/Vireon/server.key");
    const auto first = LoadOrCreateServerKey(path);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->size(), 32u);
    // An equal answer shows that the second call read the stored key, since a newly made one would
    // differ.
    EXPECT_EQ(LoadOrCreateServerKey(path), first);
    ASSERT_TRUE(platform::ReplaceWholeFile(path, "no key\n"));
    EXPECT_FALSE(LoadOrCreateServerKey(path)) << "a damaged key file is not replaced behind the user's back";
}

}  // namespace
