// Start at logon as both hosts have it: an entry written, read back, replaced
// and removed, and the command line it holds. On Linux the entry goes to a
// private configuration folder; on Windows its name is this process's own and
// it is removed again, as every test program shares the Wine prefix.

#include "platform/Autostart.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/PathRules.h"
#include "platform/winmsg.h"
#include "tests/support/PeerProcess.h"

namespace {

constexpr bool Windows = platform::HasDriveLetters;

class AutostartTest : public ::testing::Test {
protected:
    ~AutostartTest() override { entry_.Remove(); }

    testsupport::PrivateFolders folders_;
    const std::string name_ = "Vireon test " + std::to_string(platform::CurrentProcessId());
    platform::AutostartEntry entry_{name_, "vireon_test_" + std::to_string(platform::CurrentProcessId())};
};

TEST_F(AutostartTest, WriteReadReplaceRemove) {
    EXPECT_EQ(entry_.Read(), std::nullopt);
    EXPECT_TRUE(entry_.Remove());  // nothing to remove is no failure

    const std::string command = platform::AutostartCommand("/opt/My Tools/vireon_ctrl", "-autostart");
    ASSERT_TRUE(entry_.Write(command));
    EXPECT_EQ(entry_.Read(), command);
    ASSERT_TRUE(entry_.Write("\"/other\" -autostart"));
    EXPECT_EQ(entry_.Read(), "\"/other\" -autostart");

    EXPECT_TRUE(entry_.Remove());
    EXPECT_EQ(entry_.Read(), std::nullopt);
    EXPECT_TRUE(entry_.Remove());
}

TEST_F(AutostartTest, EntriesOfOtherNamesAreApart) {
    platform::AutostartEntry other{name_ + " other",
                                   "vireon_test_other_" + std::to_string(platform::CurrentProcessId())};
    ASSERT_TRUE(entry_.Write("\"/a\" -autostart"));
    EXPECT_EQ(other.Read(), std::nullopt);
    EXPECT_TRUE(other.Remove());
    EXPECT_EQ(entry_.Read(), "\"/a\" -autostart");
}

TEST(AutostartCommand, QuotesThePathAndComparesAsTheHostNamesFiles) {
    // Windows file names ignore case: the path is kept in lower case there.
    EXPECT_EQ(platform::AutostartCommand("/Opt/Vireon/vireon_ctrl", "-autostart"),
              Windows ? R"("/opt/vireon/vireon_ctrl" -autostart)" : R"("/Opt/Vireon/vireon_ctrl" -autostart)");
    EXPECT_EQ(platform::AutostartCommand(R"(C:\Program Files\Vireon\vireon_ctrl.exe)", "-autostart"),
              Windows ? R"("c:\program files\vireon\vireon_ctrl.exe" -autostart)"
                      : R"("C:\\Program Files\\Vireon\\vireon_ctrl.exe" -autostart)");
    for (const char* path : {"/Opt/Vireon/vireon_ctrl", R"(C:\Program Files\Vireon\vireon_ctrl.exe)"}) {
        const std::string command = platform::AutostartCommand(path, "-autostart");
        EXPECT_TRUE(platform::SameAutostartCommand(command, command)) << path;
        EXPECT_FALSE(platform::SameAutostartCommand(command, platform::AutostartCommand(path, "-other"))) << path;
    }
    EXPECT_EQ(platform::SameAutostartCommand(R"("/a/B" -x)", R"("/a/b" -x)"), Windows);
    EXPECT_EQ(platform::SameAutostartCommand(R"("C:\Vireon\vireon_ctrl.exe" -x)", R"("c:\vireon\VIREON_CTRL.EXE" -x)"),
              Windows);
    EXPECT_FALSE(platform::SameAutostartCommand(R"("/a" -x)", R"("/a" -y)"));
}

}  // namespace
