// Which paths the shared folders admit: real folders in a temporary folder,
// the configured folders named explicitly.

#include "server/access/SharedFolders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/PathRules.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::TempFolder;

class SharedFoldersTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file :
             {"shared/a.txt", "shared/sub/b.txt", "shared/.hidden.txt", "shared/.config/x.txt", "shared/sub/.ssh/id",
              "shared/AppData/x.txt", "shared/Cookies/c.txt", "shared/snap/firefox/cookies.db", "shared/snap/notes.txt",
              "shared/.config/chromium/Default/Preferences", "sharedx/a.txt", "outside/c.txt", "home/.ssh/id",
              "home/.ssh/.hidden", "home/doc.txt", "config/chromium/x.txt"})
            tmp.Write(file, "x");
    }
    TempFolder tmp;
};

struct Case {
    std::string path;  // below the temporary folder
    bool admitted;
};

void ExpectAdmits(const TSharedFolders& shared, const TempFolder& tmp, std::initializer_list<Case> cases) {
    for (const Case& c : cases) EXPECT_EQ(shared.MayServe(tmp / c.path), c.admitted) << c.path;
}

TEST_F(SharedFoldersTest, OnlyWhatLiesInASharedFolderWithoutHiddenOrSecretEntries) {
    const TSharedFolders shared({tmp / "shared", tmp / "home/.ssh"});
    EXPECT_EQ(shared.Folders(), (std::vector<std::string>{tmp / "shared", tmp / "home/.ssh"}));
    ExpectAdmits(shared, tmp,
                 {
                     {"shared", true},
                     {"shared/a.txt", true},
                     {"shared/sub/b.txt", true},
                     {"shared/sub/", true},
                     {"shared/snap/notes.txt", true},
                     {"shared/missing.txt", false},
                     {"outside/c.txt", false},
                     {"shared/../outside/c.txt", false},
                     {"shared/sub/../../outside/c.txt", false},
                     {"sharedx/a.txt", false},  // only starts like a shared folder
                     {"shared/.hidden.txt", false},
                     {"shared/.config/x.txt", false},
                     {"shared/sub/.ssh/id", false},
                     {"shared/AppData/x.txt", false},
                     {"shared/Cookies/c.txt", false},
                     {"shared/snap/firefox/cookies.db", false},
                     {"shared/.config/chromium/Default/Preferences", false},
                     // A store named in dirs is shared, apart from what is hidden in it.
                     {"home/.ssh/id", true},
                     {"home/.ssh/.hidden", false},
                     {"home/doc.txt", false},
                 });
}

TEST_F(SharedFoldersTest, AStoreOfSeveralNamesCountsBelowASharedFolderInsideIt) {
    // Sharing ".config" itself shares its ordinary files, not the browser
    // profile below it; naming the profile shares the profile.
    const TSharedFolders config({tmp / "shared/.config"});
    ExpectAdmits(config, tmp, {{"shared/.config/x.txt", true}, {"shared/.config/chromium/Default/Preferences", false}});
    const TSharedFolders profile({tmp / "shared/.config/chromium"});
    ExpectAdmits(profile, tmp,
                 {{"shared/.config/chromium/Default/Preferences", true}, {"shared/.config/x.txt", false}});
}

TEST_F(SharedFoldersTest, TheRootSharesEverythingButHiddenAndSecretEntries) {
    const std::string root = std::filesystem::path(tmp.Path()).root_path().string();
    const TSharedFolders shared({root});
    // Windows keeps the temporary folder in the profile's AppData, where
    // nothing is shown; elsewhere it is shown.
    const bool tempShown = shared.MayServe(tmp.Path());
    if (!platform::HasDriveLetters) {
        EXPECT_TRUE(tempShown);
    }
    ExpectAdmits(shared, tmp,
                 {
                     {"outside/c.txt", tempShown},
                     {"home/doc.txt", tempShown},
                     {"home/.ssh/id", false},
                     {"shared/AppData/x.txt", false},
                 });
}

TEST_F(SharedFoldersTest, EntriesThatNameNoPlaceShareNothing) {
    // A relative entry would depend on the server's current folder; a
    // missing folder has nothing to share.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(tmp.Path());
    const TSharedFolders shared({"shared", tmp / "missing"});
    EXPECT_EQ(shared.Folders(), std::vector<std::string>{tmp / "missing"});
    ExpectAdmits(shared, tmp, {{"shared/a.txt", false}, {"outside/c.txt", false}});
    EXPECT_FALSE(shared.MayServe(""));
    EXPECT_FALSE(shared.MayServe("shared/a.txt"));
    EXPECT_FALSE(TSharedFolders({tmp / "shared"}).MayServe(tmp / "shared/a.txt" + std::string(1, '\0')));
    std::filesystem::current_path(before);
}

TEST_F(SharedFoldersTest, ReadFromTheConfigurationEveryTime) {
    const std::string ini = tmp / "config.ini";
    std::ofstream(ini) << "[settings]\ndirs=\"" << (tmp / "shared") << "\";" << (tmp / "outside") << "\n";
    ConfigFile config(ini);
    EXPECT_EQ(TSharedFolders::Read(&config).Folders(), (std::vector<std::string>{tmp / "shared", tmp / "outside"}));
    EXPECT_TRUE(TSharedFolders::Read(&config).MayServe(tmp / "outside/c.txt"));
}

}  // namespace
