// Files kept to their owner: after the restriction the owner still reads and
// replaces the file, and nobody else may use it.

#include "platform/OwnerOnly.h"

#include <gtest/gtest.h>

#include "platform/WholeFile.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(OwnerOnly, TheOwnerKeepsUsingARestrictedFile) {
    SKIP_ON_WINDOWS("Wine keeps no access list on a file system without extended attributes for it");
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "/config.ini";
    EXPECT_FALSE(platform::RestrictToOwner(file)) << "a missing file";
    EXPECT_FALSE(platform::OthersMayUseFile(file));
    ASSERT_TRUE(platform::ReplaceWholeFile(file, "[server]\npasswordhash=x\n"));
    ASSERT_TRUE(platform::RestrictToOwner(file));
    EXPECT_FALSE(platform::OthersMayUseFile(file));
    // A replacement keeps the restriction.
    ASSERT_TRUE(platform::ReplaceWholeFile(file, "[server]\npasswordhash=y\n"));
    EXPECT_FALSE(platform::OthersMayUseFile(file));
    std::string content;
    ASSERT_EQ(platform::ReadWholeFile(file, 1000, content), platform::WholeFileRead::Ok);
    EXPECT_EQ(content, "[server]\npasswordhash=y\n");
}

}  // namespace
