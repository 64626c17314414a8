// Folder containment, absolute paths and hidden entries as each host writes
// and compares names.

#include "platform/PathRules.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(PathRulesTest, AtOrBelowAFolder) {
    struct Case {
        std::string path, folder;
        bool below;
    };
    const std::vector<Case> cases = platform::HasDriveLetters
        ? std::vector<Case>{
              {"C:\\Users\\me\\a.txt", "C:\\Users\\me", true},
              {"c:\\users\\ME\\a.txt", "C:\\Users\\me\\", true},  // letter case does not count
              {"C:\\Users\\me", "C:\\Users\\me", true},
              {"C:\\Users\\meet", "C:\\Users\\me", false},
              {"C:\\x", "C:\\", true},
              {"D:\\x", "C:\\", false},
              {"C:\\x", "", false},
          }
        : std::vector<Case>{
              {"/home/me/a.txt", "/home/me", true},
              {"/home/me/a.txt", "/home/me/", true},
              {"/home/me", "/home/me", true},
              {"/home/meet", "/home/me", false},
              {"/home/ME/a.txt", "/home/me", false},  // letter case counts
              {"/etc/passwd", "/", true},
              {"/etc/passwd", "", false},
          };
    for (const Case& c : cases)
        EXPECT_EQ(platform::PathIsAtOrBelow(c.path, c.folder), c.below) << c.path << " " << c.folder;
}

TEST(PathRulesTest, AbsolutePaths) {
    EXPECT_FALSE(platform::IsAbsolutePath(""));
    EXPECT_FALSE(platform::IsAbsolutePath("docs"));
    EXPECT_TRUE(platform::IsAbsolutePath(testsupport::TempFolder().Path()));
    EXPECT_EQ(platform::IsAbsolutePath("C:\\docs"), platform::HasDriveLetters);
    EXPECT_EQ(platform::IsAbsolutePath("C:docs"), false);  // the drive's current folder
}

TEST(PathRulesTest, HiddenEntries) {
    testsupport::TempFolder tmp;
    const std::pair<std::string, bool> cases[] = {
        {tmp.Write(".profile", "x"), true},
        {tmp.MakeDir(".config"), true},
        {tmp.MakeDir(".config") + "/", true},
        {tmp.Write("visible.txt", "x"), false},
        {tmp.Write(".config/visible.txt", "x"), false},  // only the entry's own name counts
        {tmp / ".missing", true},
    };
    for (const auto& [path, hidden] : cases) EXPECT_EQ(platform::IsHiddenEntry(path), hidden) << path;
}

}  // namespace
