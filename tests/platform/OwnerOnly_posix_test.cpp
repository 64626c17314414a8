// The permission bits a restriction leaves, and what counts as open to others.

#include "platform/OwnerOnly.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "platform/WholeFile.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(OwnerOnlyPosix, GroupAndOthersLoseEveryBit) {
    testsupport::TempFolder folder;
    const std::string file = folder.Path() + "/config.ini";
    ASSERT_TRUE(platform::ReplaceWholeFile(file, "x"));
    // Each pair is the mode before and after: the owner's bits stay, the rest go. 0755 becomes
    // 0700, and 0400 stays 0400, as the owner is given no new right.
    const std::pair<mode_t, mode_t> cases[] = {{0644, 0600}, {0660, 0600}, {0604, 0600}, {0755, 0700},
                                               {0602, 0600}, {0400, 0400}, {0600, 0600}};
    for (const auto& [before, after] : cases) {
        ASSERT_EQ(::chmod(file.c_str(), before), 0);
        // 077 covers the bits of group and others: 0602 leaves 002, so the file is open to others,
        // while 0400 leaves 0.
        EXPECT_EQ(platform::OthersMayUseFile(file), (before & 077) != 0) << std::oct << before;
        ASSERT_TRUE(platform::RestrictToOwner(file)) << std::oct << before;
        struct stat info {};
        ASSERT_EQ(::stat(file.c_str(), &info), 0);
        // st_mode also holds the file type, which 07777 masks away.
        EXPECT_EQ(info.st_mode & 07777, after) << std::oct << before;
        EXPECT_FALSE(platform::OthersMayUseFile(file));
    }
    // Through a link, the file itself is restricted.
    const std::string link = folder.Path() + "/link.ini";
    std::filesystem::create_symlink(file, link);
    // The loop left the file at 0600, so it is opened again to give the link something to
    // restrict.
    ASSERT_EQ(::chmod(file.c_str(), 0644), 0);
    EXPECT_TRUE(platform::OthersMayUseFile(link));
    ASSERT_TRUE(platform::RestrictToOwner(link));
    EXPECT_FALSE(platform::OthersMayUseFile(file));
}

}  // namespace
