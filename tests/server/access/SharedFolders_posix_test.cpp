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
    // These two links lie in the shared folder but lead out of it, one as the last name of a path
    // and one as a folder in the middle. Resolving only the last name would let
    // "shared/outside-folder/c.txt" through.
    tmp.Link(tmp / "outside/c.txt", "shared/to-outside.txt");
    tmp.Link(tmp / "outside", "shared/outside-folder");
    tmp.Link(tmp / "shared/.hidden.txt", "shared/plain-name.txt");
    // The opposite direction: the link lies outside, but its target is a visible shared file, so
    // the path is admitted.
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

// An entry of a served folder is judged as its whole path would be.
TEST(SharedFoldersPosixTest, AnEntryOfAServedFolderTakesTheSameRuleAsItsPath) {
    TempFolder tmp;
    tmp.Write("home/a.txt", "a");
    tmp.Write("home/.hidden", "h");
    tmp.Write("home/.ssh/id", "k");
    tmp.Write("home/.config/google-chrome/Cookies", "c");
    tmp.Write("home/.config/app.ini", "i");
    tmp.Write("outside/c.txt", "c");
    tmp.Link(tmp / "outside/c.txt", "home/out.txt");
    tmp.Link(tmp / "home/a.txt", "home/alias.txt");
    tmp.Link(tmp / "home/.hidden", "home/shown-name");
    // Naming ".ssh" and ".config" as shared folders of their own makes them servable although
    // their names are hidden. "home/.hidden" has no such entry and stays refused.
    const TSharedFolders shared({tmp / "home", tmp / "home/.ssh", tmp / "home/.config"});
    const std::pair<std::string, std::string> cases[] = {
        {"home", "a.txt"},
        {"home", ".hidden"},
        {"home", ".ssh"},
        {"home", ".config"},
        {"home", "out.txt"},
        {"home", "alias.txt"},
        {"home", "shown-name"},
        {"home", "missing"},
        {"home/.ssh", "id"},
        {"home/.config", "google-chrome"},
        {"home/.config", "app.ini"},
        {"home", ""},
        {"home", "a.txt/.."},
    };
    // ServedPath on the joined path is the yardstick for ServedEntry, so the two cannot drift
    // apart. The empty name is the one exception: joined, it would give "home/", the folder
    // itself, while as an entry it names nothing and has to give an empty text.
    for (const auto& [folder, name] : cases) {
        const std::string served = shared.ServedPath(tmp / folder);
        ASSERT_FALSE(served.empty()) << folder;
        EXPECT_EQ(shared.ServedEntry(served, name), name.empty() ? "" : shared.ServedPath(tmp / (folder + "/" + name)))
            << folder << " " << name;
    }
    // The result is the link's target, not the link, so a caller opens the file that was judged.
    EXPECT_EQ(shared.ServedEntry(tmp / "home", "alias.txt"), tmp / "home/a.txt");
    EXPECT_EQ(shared.ServedEntry(tmp / "home", ".ssh"), tmp / "home/.ssh");  // shared itself
    EXPECT_EQ(shared.ServedEntry(tmp / "home", ".hidden"), "");
    // The innermost shared folder holds a path.
    EXPECT_EQ(shared.RootOf(tmp / "home/.ssh/id")->Folder, tmp / "home/.ssh");
    // Both "home" and "home/.ssh" contain the key file above, but only "home" contains this one. A
    // path in no shared folder gives an empty result, which must be checked before it is
    // dereferenced.
    EXPECT_EQ(shared.RootOf(tmp / "home/a.txt")->Folder, tmp / "home");
    EXPECT_FALSE(shared.RootOf(tmp / "outside/c.txt"));
}

TEST(SharedFoldersPosixTest, WithoutDirsTheUserFoldersAreShared) {
    TempFolder tmp;
    // Both variables point into the temporary folder, so the folders of the user running the test
    // play no part. They have to be set before TSharedFolders is built without folders.
    ScopedEnv home("HOME", tmp / "home");
    ScopedEnv config("XDG_CONFIG_HOME", tmp / "config");
    tmp.Write("home/Documents/report.txt", "r");
    tmp.Write("home/notes.txt", "n");
    tmp.Write("home/Documents/.git/config", "g");
    tmp.MakeDir("config");
    const TSharedFolders shared({});
    // Documents is the only user folder that exists under this home, and it is the only one
    // listed. The home folder itself is not shared, so notes.txt beside it is refused.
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
