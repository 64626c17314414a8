// The shared folders and what only Linux has here: symbolic links made by an
// ordinary program, and the XDG user folders shared while dirs names none.

#include "server/access/SharedFolders.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempFolder;

TEST(SharedFoldersPosixTest, LinksCountWhereTheyLead) {
    TempFolder tmp;
    tmp.Write("shared/a.txt", "a");
    tmp.Write("shared/.hidden.txt", "h");
    tmp.Write("outside/c.txt", "c");
    tmp.Link(tmp / "outside/c.txt", "shared/to-outside.txt");
    tmp.Link(tmp / "outside", "shared/outside-folder");
    tmp.Link(tmp / "shared/.hidden.txt", "shared/plain-name.txt");
    tmp.Link(tmp / "shared/a.txt", "outside/into-shared.txt");
    tmp.Link(tmp / "shared", "shared-link");
    const TSharedFolders shared({tmp / "shared"});
    const std::pair<std::string, bool> cases[] = {
        {"shared/to-outside.txt", false},  {"shared/outside-folder/c.txt", false},
        {"shared/plain-name.txt", false},  // a visible name for a hidden file
        {"outside/into-shared.txt", true}, {"shared-link/a.txt", true},
    };
    for (const auto& [path, admitted] : cases) EXPECT_EQ(shared.MayServe(tmp / path), admitted) << path;
    // A shared folder named through a link shares where the link leads.
    EXPECT_TRUE(TSharedFolders({tmp / "shared-link"}).MayServe(tmp / "shared/a.txt"));
}

TEST(SharedFoldersPosixTest, WithoutDirsTheUserFoldersAreShared) {
    TempFolder tmp;
    ScopedEnv home("HOME", tmp / "home");
    ScopedEnv config("XDG_CONFIG_HOME", tmp / "config");
    tmp.Write("home/Documents/report.txt", "r");
    tmp.Write("home/notes.txt", "n");
    tmp.Write("home/Documents/.git/config", "g");
    tmp.MakeDir("config");
    const TSharedFolders shared({});
    EXPECT_EQ(shared.Folders(), std::vector<std::string>{tmp / "home/Documents"});
    EXPECT_TRUE(shared.MayServe(tmp / "home/Documents/report.txt"));
    EXPECT_FALSE(shared.MayServe(tmp / "home/notes.txt"));
    EXPECT_FALSE(shared.MayServe(tmp / "home/Documents/.git/config"));
    EXPECT_EQ(TSharedFolders::Read(nullptr).Folders(), shared.Folders());

    // An empty dirs is no folder either.
    std::ofstream(tmp / "config.ini") << "[settings]\ndirs=\n";
    ConfigFile ini(tmp / "config.ini");
    EXPECT_EQ(TSharedFolders::Read(&ini).Folders(), shared.Folders());
}

}  // namespace
