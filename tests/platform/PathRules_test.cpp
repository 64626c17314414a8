// Folder containment, absolute paths and hidden entries as each host writes
// and compares names.

#include "platform/PathRules.h"

#include <gtest/gtest.h>

#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

// The folder must match by whole names: "/home/meet" begins with the text "/home/me" but is not
// below it. A closing separator on the folder changes nothing, the folder counts as below itself,
// and an empty folder contains nothing, unlike the root.
TEST(PathRulesTest, AtOrBelowAFolder) {
    struct Case {
        std::string path, folder;
        bool below;
    };
    // HasDriveLetters picks the table, as the other host's paths would not be split into the same
    // names.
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
    // A real temporary folder gives an absolute path in the host's own form.
    EXPECT_TRUE(platform::IsAbsolutePath(testsupport::TempFolder().Path()));
    // Where there are no drive letters this is just a relative name with a backslash in it, so the
    // constant itself is the expected answer.
    EXPECT_EQ(platform::IsAbsolutePath("C:\\docs"), platform::HasDriveLetters);
    EXPECT_EQ(platform::IsAbsolutePath("C:docs"), false);  // the drive's current folder
}

TEST(PathRulesTest, HiddenEntries) {
    testsupport::TempFolder tmp;
    // The entries are made in the order written, so .config is there before a file is written into
    // it, and MakeDir must accept it a second time. The form with a closing slash must still be
    // judged by ".config", not by an empty last name. ".missing" is never made, so its name alone
    // has to decide.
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

// The number is the zero-based index of the name where a store must end. "/home/u/.ssh" splits
// into home, u and .ssh, so .ssh is 2. A store of several names counts at its last one:
// "snap/firefox" ends at 3. An index past the last name gives false instead of reading beyond the
// list.
TEST(PathRulesTest, SecretStoresEndAtTheirLastName) {
    const struct {
        const char* path;
        std::size_t last;
        bool secret;
    } cases[] = {
        {"/home/u/.ssh", 2, true},
        {"/home/u/.ssh/id", 3, false},  // what lies inside is refused by its folder
        {"/home/u/.local/share/keyrings", 4, true},
        {"/home/u/share/keyrings", 3, false},  // only the whole store in a row
        {"/home/u/snap/firefox", 3, true},
        {"/home/u/firefox", 2, false},
        {"C:/Users/u/AppData", 3, true},
        {"/x/Cookies", 1, true},
        {"/x/Cookies", 5, false},  // beyond the names
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::SecretStoreEndsAt(platform::PathNames(c.path), c.last), c.secret)
            << c.path << " " << c.last;
    // The spelling differs from AppData in letter case alone, so it counts just where file names
    // ignore case.
    EXPECT_EQ(platform::SecretStoreEndsAt(platform::PathNames("/home/u/APPDATA"), 2), platform::FileNamesIgnoreCase);
    // Doubled and closing slashes give no empty names, which would shift the indexes used above.
    EXPECT_EQ(platform::PathNames("//a/b//c/"), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace
