// The controller's operations as Linux does them: the host name, finding the
// server process among copies of a program, and start at logon as an XDG
// desktop entry.

#include "tray/TrayController.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/vireon_util.h"
#include "platform/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/tray/TrayFixture.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;

// A temporary folder that stands in for the user's config folder.
class TempConfig {
public:
    TempConfig() {
        char tmpl[] = "/tmp/vireon-tray-test-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) std::abort();
        dir_ = tmpl;
        if (const char* old = ::getenv("XDG_CONFIG_HOME")) old_ = old;
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);
    }
    ~TempConfig() {
        if (old_)
            ::setenv("XDG_CONFIG_HOME", old_->c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }
    const std::string& Dir() const { return dir_; }
    std::string Config() const { return dir_ + "/config"; }

private:
    std::string dir_;
    std::optional<std::string> old_;
};

TEST(LocalHostName, IsTheSystemsHostName) {
    char buf[256] = {};
    ASSERT_EQ(::gethostname(buf, sizeof buf - 1), 0);
    EXPECT_EQ(LocalHostName(), buf[0] ? std::string(buf) : "localhost");
}

class FindServerProcessTest : public ::testing::Test {
protected:
    // Starts a copy of "sleep" at the given path (relative to the temp folder).
    platform::ProcessHandle StartAs(const std::string& relative) {
        std::string path = temp_.Dir() + "/" + relative;
        fs::create_directories(fs::path(path).parent_path());
        if (!fs::exists(path)) fs::copy_file(fs::canonical("/bin/sleep"), path);
        return platform::StartProcess(path, {"600"}, {});
    }
    TempConfig temp_;
};

TEST_F(FindServerProcessTest, MatchesByFileNameOrWholePathAndTheLastListedWins) {
    // A unique name: no other process on the machine has it.
    const std::string name = "srv-" + std::to_string(::getpid());
    const std::string serverPath = temp_.Dir() + "/install/" + name;

    EXPECT_FALSE(FindServerProcess(serverPath));

    // Letter case counts on Linux, and a longer name is another program.
    auto upper = StartAs("other/SRV-" + std::to_string(::getpid()));
    auto longer = StartAs("other/" + name + "x");
    ASSERT_TRUE(upper && longer);
    EXPECT_FALSE(FindServerProcess(serverPath));

    // The same file name in another folder counts.
    auto elsewhere = StartAs("elsewhere/" + name);
    ASSERT_TRUE(elsewhere);
    auto found = FindServerProcess(serverPath);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Id(), elsewhere.Id());

    auto installed = StartAs("install/" + name);
    ASSERT_TRUE(installed);
    // Of the two, the one listed last counts.
    int last = 0;
    for (auto& e : platform::ListProcesses())
        if (e.id == installed.Id() || e.id == elsewhere.Id()) last = e.id;
    found = FindServerProcess(serverPath);
    ASSERT_TRUE(found);
    EXPECT_EQ(found.Id(), last);

    // The handle found can end the process.
    ASSERT_TRUE(found.Terminate(0));
    platform::ProcessHandle& ended = last == installed.Id() ? installed : elsewhere;
    EXPECT_TRUE(ended.WaitForEnd(60000));
    found = FindServerProcess(serverPath);
    ASSERT_TRUE(found);
    EXPECT_NE(found.Id(), last);

    for (auto* p : {&upper, &longer, &elsewhere, &installed}) p->Terminate(0);
    EXPECT_FALSE(FindServerProcess(serverPath));
}

TEST_F(FindServerProcessTest, FindsTheServerBesideTheProgram) {
    // The test program lies beside the server, as the controller does.
    const std::string server = std::string(VIREON_BIN_DIR) + "/vireon";
    ASSERT_TRUE(fs::exists(server));
    traytest::RecordingShell shell;
    traytest::FakeQuarnel quarnel;
    TrayController controller(shell, TextsFor(TrayLanguage::English), quarnel.Library());
    EXPECT_EQ(controller.ServerPath(), fs::canonical(server).string());

    // A server of our own on a free port, reading the temporary configuration.
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    ::close(s);
    fs::create_directories(temp_.Config() + "/Vireon");
    std::ofstream(temp_.Config() + "/Vireon/config.ini") << "[server]\nport=" << ntohs(addr.sin_port) << "\n";

    platform::StartOptions options;
    options.hidden = true;
    auto server_process = platform::StartProcess(server, {}, options);
    ASSERT_TRUE(server_process);
    // Any server of that name may count (another one may be running on this
    // machine), but with ours running one is always found.
    auto found = FindServerProcess(controller.ServerPath());
    ASSERT_TRUE(found);
    std::string exe = fs::read_symlink("/proc/" + std::to_string(found.Id()) + "/exe").string();
    EXPECT_EQ(fs::path(exe).filename(), "vireon");
    server_process.Terminate(0);
}

class IsAutostartTest : public ::testing::Test {
protected:
    std::string EntryPath() const { return temp_.Config() + "/autostart/vireon_ctrl.desktop"; }
    void WriteEntry(const std::string& exec) {
        fs::create_directories(temp_.Config() + "/autostart");
        std::ofstream(EntryPath(), std::ios::trunc) << "[Desktop Entry]\nType=Application\nExec=" << exec << "\n";
    }
    bool IsAutostart() const { return ::IsAutostart(entry_); }
    void SetAutostart(bool on) const { ::SetAutostart(entry_, on); }

    TempConfig temp_;
    const std::string self_ = platform::OwnExecutablePath();
    const platform::AutostartEntry entry_{"Vireon HTTP Server Tray", "vireon_ctrl"};
};

TEST_F(IsAutostartTest, ToggledTwiceReturnsToTheFormerState) {
    EXPECT_FALSE(IsAutostart());
    SetAutostart(true);
    EXPECT_TRUE(IsAutostart());
    EXPECT_NE(ReadFile(EntryPath()).find("\nExec=\"" + self_ + "\" -autostart\n"), std::string::npos);
    EXPECT_NE(ReadFile(EntryPath()).find("\nName=Vireon HTTP Server Tray\n"), std::string::npos);
    SetAutostart(false);
    EXPECT_FALSE(IsAutostart());
    EXPECT_FALSE(fs::exists(EntryPath()));
    SetAutostart(false);  // nothing to remove
    EXPECT_FALSE(IsAutostart());
}

TEST_F(IsAutostartTest, OnlyThisProgramsExactCommandLineCounts) {
    struct Case {
        std::string exec;
        bool expected;
    } cases[] = {
        {"\"" + self_ + "\" -autostart", true},
        // The program moved to another folder.
        {"\"/opt/elsewhere/vireon_ctrl\" -autostart", false},
        // File names are case-sensitive here: another letter case is another file.
        {"\"" + fs::path(self_).parent_path().string() + "/TEST_TRAY\" -autostart", false},
        {"\"" + self_ + "\"", false},
        {self_ + " -autostart", false},
    };
    for (auto& c : cases) {
        WriteEntry(c.exec);
        EXPECT_EQ(IsAutostart(), c.expected) << c.exec;
    }
}

TEST_F(IsAutostartTest, AnUnwritableEntryChangesNothing) {
    // A file where the autostart folder belongs.
    fs::create_directories(temp_.Config());
    std::ofstream(temp_.Config() + "/autostart") << "in the way";
    SetAutostart(true);
    EXPECT_FALSE(IsAutostart());
    SetAutostart(false);
    EXPECT_TRUE(fs::is_regular_file(temp_.Config() + "/autostart"));
}

}  // namespace
