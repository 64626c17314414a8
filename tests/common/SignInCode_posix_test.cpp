/*
 * Checks through stat that a newly created server key file can be read and written by its owner
 * and by nobody else.
 */
#include "common/SignInCode.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TempFolder.h"

namespace {

TEST(SignInCodePosix, ServerKeyFileIsTheOwnersAlone) {
    testsupport::TempFolder folder;
    const std::string path = folder / "server.key";
    ASSERT_TRUE(LoadOrCreateServerKey(path));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

}  // namespace
