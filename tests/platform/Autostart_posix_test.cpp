// Start-at-logon entries of the Linux backend: XDG autostart desktop files in a
// temporary config folder, their Exec quoting and entries written by others.

#include "platform/Autostart.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;

// Points XDG_CONFIG_HOME at a folder of the test's own, so the user's real autostart entries stay
// untouched. The "config" folder itself is not created, which lets a test see whether a call makes
// it.
class AutostartXdgTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this must be a writable array.
        char tmpl[] = "/tmp/vireon-autostart-test-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        const char* old = ::getenv("XDG_CONFIG_HOME");
        // Copied at once, because setenv may invalidate the pointer getenv returned.
        if (old) oldConfig_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        if (oldConfig_)
            ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }
    std::string dir_;
    // Empty when the variable was unset, which TearDown must tell apart from a variable set to "".
    std::optional<std::string> oldConfig_;
    // Constructed before SetUp changes the environment, so the expected paths hold only if the
    // folder is looked up when a method is called.
    platform::AutostartEntry entry_{"Vireon HTTP Server Tray", "vireon_ctrl"};
};

// Inside the double quotes a backslash goes before ", $, ` and \, while % is doubled: 100% becomes
// 100%%.
TEST_F(AutostartXdgTest, CommandQuotesThePathForAnExecKey) {
    struct Case {
        const char* path;
        const char* command;
    } cases[] = {
        {"/opt/Vireon/vireon_ctrl", R"("/opt/Vireon/vireon_ctrl" -autostart)"},
        {"/home/a b/vireon_ctrl", R"("/home/a b/vireon_ctrl" -autostart)"},
        {R"(/x/"q"/$HOME/`c`/back\slash/100%/v)", R"("/x/\"q\"/\$HOME/\`c\`/back\\slash/100%%/v" -autostart)"},
    };
    for (auto& c : cases) EXPECT_EQ(platform::AutostartCommand(c.path, "-autostart"), c.command) << c.path;
    EXPECT_TRUE(platform::SameAutostartCommand("\"/a/B\" -x", "\"/a/B\" -x"));
    EXPECT_FALSE(platform::SameAutostartCommand("\"/a/B\" -x", "\"/a/b\" -x"));
}

TEST_F(AutostartXdgTest, WriteReadRemove) {
    EXPECT_EQ(entry_.Read(), std::nullopt);
    // Reading creates nothing.
    EXPECT_FALSE(fs::exists(dir_ + "/config"));

    // The one backslash is escaped twice: two in the command for the Exec quoting, four in the
    // file for the desktop entry's string escaping. Read undoes the outer layer and returns the
    // command.
    const std::string command = platform::AutostartCommand(R"(/opt/My Tools\x/vireon_ctrl)", "-autostart");
    ASSERT_TRUE(entry_.Write(command));
    EXPECT_EQ(entry_.Path(), dir_ + "/config/autostart/vireon_ctrl.desktop");
    EXPECT_EQ(ReadFile(entry_.Path()),
              "[Desktop Entry]\nType=Application\nName=Vireon HTTP Server Tray\n"
              "Exec=\"/opt/My Tools\\\\\\\\x/vireon_ctrl\" -autostart\nTerminal=false\n");
    EXPECT_EQ(entry_.Read(), command);
    // No temporary file is left beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ + "/config/autostart"), fs::directory_iterator()), 1);

    // A second Write replaces the entry.
    ASSERT_TRUE(entry_.Write("\"/other\" -autostart"));
    EXPECT_EQ(entry_.Read(), "\"/other\" -autostart");
    EXPECT_TRUE(entry_.Remove());
    EXPECT_EQ(entry_.Read(), std::nullopt);
    // Removing an entry that is already gone counts as success.
    EXPECT_TRUE(entry_.Remove());
}

TEST_F(AutostartXdgTest, ReadsEntriesWrittenByOthers) {
    fs::create_directories(dir_ + "/config/autostart");
    const std::string path = dir_ + "/config/autostart/vireon_ctrl.desktop";
    // Spaces around "=" and at the line's end are dropped, the first Exec wins, other groups are
    // ignored, and Hidden=true reads as no entry.
    struct Case {
        const char* text;
        std::optional<std::string> exec;
    } cases[] = {
        {"# comment\r\n[Desktop Entry]\r\nName=x\r\nExec = \"/a b\" -autostart \r\nExec=second\r\n",
         "\"/a b\" -autostart"},
        {"[Other]\nExec=wrong\n[Desktop Entry]\nExec=right\n", "right"},
        {"[Desktop Entry]\nExec=/a\nHidden=true\n", std::nullopt},
        {"[Desktop Entry]\nName=no exec\n", std::nullopt},
        {"", std::nullopt},
    };
    for (auto& c : cases) {
        // Binary mode keeps the text's line ends as given, and the temporary stream closes with
        // this statement, so Read sees the whole text.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(entry_.Read(), c.exec) << c.text;
    }
    fs::remove(path);
    // An empty folder could be deleted by fs::remove, yet Remove has to report failure here.
    fs::create_directory(path);  // not a file
    EXPECT_EQ(entry_.Read(), std::nullopt);
    EXPECT_FALSE(entry_.Remove());
}

TEST_F(AutostartXdgTest, WriteFailsWhereTheFolderCannotBeMade) {
    fs::create_directories(dir_ + "/config");
    // A regular file in the folder's place blocks its creation even for root, which missing
    // permissions would not.
    std::ofstream(dir_ + "/config/autostart") << "a file in the way";
    EXPECT_FALSE(entry_.Write("\"/a\" -autostart"));
    EXPECT_EQ(entry_.Read(), std::nullopt);
}

}  // namespace
