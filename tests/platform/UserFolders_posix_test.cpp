// The XDG user folders: user-dirs.dirs as the desktop writes it, and the
// usual names for the folders it does not list.

#include "platform/UserFolders.h"

#include <gtest/gtest.h>

#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::ScopedEnv;
using testsupport::TempFolder;

// Points HOME and XDG_CONFIG_HOME into a temporary folder, so the real user's folders play no
// part. tmp must stay declared first, because the values of both variables are built from it.
class UserFoldersTest : public ::testing::Test {
protected:
    TempFolder tmp;
    ScopedEnv home{"HOME", tmp / "home"};
    ScopedEnv config{"XDG_CONFIG_HOME", tmp / "config"};
};

TEST_F(UserFoldersTest, ReadFromUserDirsWithTheUsualNamesForTheRest) {
    for (const char* folder : {"Desktop", "My Docs", "Downloads", "a\"b", "Pictures", "Videos2"})
        tmp.MakeDir("home/" + std::string(folder));
    // This folder exists, so its absence from the result can only come from the later
    // XDG_MUSIC_DIR line.
    tmp.MakeDir("music");
    tmp.Write("config/user-dirs.dirs",
              "# written by xdg-user-dirs-update\n"
              "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
              "XDG_DOCUMENTS_DIR=\"$HOME/My Docs/\"\n"
              "XDG_DOWNLOAD_DIR=\"$HOME/\"\n"  // switched off, although Downloads exists
              "  XDG_MUSIC_DIR=\"" +
                  (tmp / "music") +
                  "\"\n"
                  "XDG_MUSIC_DIR=\"$HOME/a\\\"b\"\n"  // the later line wins
                  "# XDG_PICTURES_DIR=\"$HOME/Videos2\"\n"
                  "XDG_VIDEOS_DIR=\"Videos2\"\n"  // relative: ignored, and Videos is missing
                  "XDG_TEMPLATES_DIR=\"$HOME/Videos2\"\n");
    // My Docs loses its trailing slash. Pictures appears under its usual name, since its only line
    // is a comment. Videos2 exists but stays out: one entry gives it as a relative path, and the
    // other is for templates, which are not part of the list.
    EXPECT_EQ(platform::UserStandardFolders(), (std::vector<std::string>{tmp / "home/Desktop", tmp / "home/My Docs",
                                                                         tmp / "home/a\"b", tmp / "home/Pictures"}));
}

TEST_F(UserFoldersTest, WithoutTheFileTheUsualNamesThatExist) {
    tmp.MakeDir("home/Downloads");
    tmp.MakeDir("home/Music");
    tmp.Write("home/Videos", "a file, not a folder");
    EXPECT_EQ(platform::UserStandardFolders(), (std::vector<std::string>{tmp / "home/Downloads", tmp / "home/Music"}));
    // Without XDG_CONFIG_HOME the file lies in ~/.config.
    ScopedEnv unset("XDG_CONFIG_HOME", std::nullopt);
    // An entry naming the home folder itself switches Music off although home/Music exists;
    // Downloads, not listed, is still found by its usual name.
    tmp.Write("home/.config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME\"\n");
    EXPECT_EQ(platform::UserStandardFolders(), std::vector<std::string>{tmp / "home/Downloads"});
}

TEST_F(UserFoldersTest, TheSameFolderOnlyOnce) {
    tmp.MakeDir("home/Shared");
    tmp.Write("config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Shared\"\nXDG_DOCUMENTS_DIR=\"$HOME/Shared\"\n");
    EXPECT_EQ(platform::UserStandardFolders(), std::vector<std::string>{tmp / "home/Shared"});
}

}  // namespace
