// Locating and starting the search application, with stand-in programs in
// temporary folders and a private registry.

#include "server/search/QuarnelLauncher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/registry.h"
#include "tests/support/PeerProcess.h"

namespace fs = std::filesystem;

namespace {

// Runs the launcher against shell scripts standing in for the search application. Each test gets
// its own server folder, install folder and log path; PlaceProgram puts a script in a folder,
// Register points the registry at one, and the started script appends "path|working
// folder|arguments" to the file named by LAUNCH_LOG, which it inherits from the test's
// environment. StartedLine then reads that line back, so a test sees which copy ran and how.
class LauncherTest : public ::testing::Test {
protected:
    // Must stay the first member: the initialisers below call Root(), and members are built in the
    // order of declaration.
    testsupport::PrivateFolders folders;
    std::string serverDir = folders.Root() + "/server/";
    std::string installDir = folders.Root() + "/Apps/Q";
    std::string log = folders.Root() + "/started.log";

    void SetUp() override {
        fs::create_directories(serverDir);
        fs::create_directories(installDir);
        ::setenv("LAUNCH_LOG", log.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("LAUNCH_LOG"); }

    // A stand-in that records its path, working folder and arguments.
    static void PlaceProgram(
        const std::string& path,
        const std::string& body = "printf '%s|%s|%s\\n' \"$0\" \"$PWD\" \"$*\" >> \"$LAUNCH_LOG\"\n") {
        // The unnamed stream closes the file at the end of this statement; Linux refuses to
        // execute a file that is still open for writing.
        std::ofstream(path) << "#!/bin/sh\n" << body;
        ::chmod(path.c_str(), 0755);
    }
    static void Register(const platform::RegistryValue& value) {
        auto key = platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
        key.WriteValue(QUARNEL_INSTALL_PATH_VALUE, value);
    }
    // The first line the stand-in wrote (waits for it to run).
    std::string StartedLine() {
        // Reopens the log every 10 ms, since it may not exist yet. After about 30 seconds the
        // result is an empty string, so the caller's comparison fails instead of hanging.
        for (int i = 0; i < 3000; ++i) {
            std::ifstream in(log);
            std::string line;
            if (std::getline(in, line)) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }
};

TEST_F(LauncherTest, CopyBesideTheServerComesFirst) {
    PlaceProgram(serverDir + "quarnel");
    PlaceProgram(installDir + "/quarnel");
    Register({platform::RegistryType::String, installDir});
    EXPECT_TRUE(StartSearchApplication(serverDir));
    // The working folder is expected without the trailing slash that serverDir carries.
    std::string folder = serverDir.substr(0, serverDir.size() - 1);
    EXPECT_EQ(StartedLine(), serverDir + "quarnel|" + folder + "|-tray");
}

TEST_F(LauncherTest, RegisteredFolderIsUsedWhenNoCopyIsBesideTheServer) {
    PlaceProgram(installDir + "/quarnel");
    Register({platform::RegistryType::String, installDir});
    EXPECT_TRUE(StartSearchApplication(serverDir));
    EXPECT_EQ(StartedLine(), installDir + "/quarnel|" + installDir + "|-tray");
}

TEST_F(LauncherTest, RegisteredPathForms) {
    std::string path = "unchanged";
    // `path` is passed on from step to step: without the key it keeps its old content, while the
    // later calls overwrite it.
    GetRegisteredExePath(path);  // no key at all
    EXPECT_EQ(path, "unchanged");

    // Each form through one call, not a table of values: of such a table,
    // GCC 12 at -O3 gives a false -Wmaybe-uninitialized.
    auto expectPath = [&](const platform::RegistryValue& value, const std::string& expected) {
        Register(value);
        GetRegisteredExePath(path);
        EXPECT_EQ(path, expected);
    };
    expectPath({platform::RegistryType::String, installDir}, installDir + "/quarnel");
    // The separator is added without looking for one already there, hence the double slash.
    expectPath({platform::RegistryType::String, installDir + "/"}, installDir + "//quarnel");
    expectPath({platform::RegistryType::ExpandString, "$HOME/q"}, "$HOME/q/quarnel");  // not expanded

    // The key without the value: the executable's name in the root folder.
    auto key = platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
    key.DeleteValue(QUARNEL_INSTALL_PATH_VALUE);
    GetRegisteredExePath(path);
    EXPECT_EQ(path, "/quarnel");

    // A value of another type throws, and StartSearchApplication lets the exception through to its
    // caller.
    Register({platform::RegistryType::DWord, std::string(4, '\0')});
    EXPECT_THROW(GetRegisteredExePath(path), platform::ERegistryException);
    EXPECT_THROW(StartSearchApplication(serverDir), platform::ERegistryException);
}

TEST_F(LauncherTest, NothingFoundStartsNothing) {
    EXPECT_FALSE(StartSearchApplication(serverDir));
    auto key = platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, QUARNEL_REGISTRY_KEY);
    EXPECT_FALSE(StartSearchApplication(serverDir));  // key without value
    Register({platform::RegistryType::String, installDir});
    EXPECT_FALSE(StartSearchApplication(serverDir));  // registered folder without the program
    fs::create_directory(serverDir + "quarnel");      // a folder of that name is no program
    EXPECT_FALSE(StartSearchApplication(serverDir));
    EXPECT_FALSE(fs::exists(log));
}

TEST_F(LauncherTest, FailedStartStillCountsAsAttempted) {
    // Written without execute permission, so it cannot run; true means that a file was found and a
    // start was tried.
    std::ofstream(serverDir + "quarnel") << "not a program";
    EXPECT_TRUE(StartSearchApplication(serverDir));
}

TEST_F(LauncherTest, ShellExecuteAndWaitReportsTheOutcome) {
    std::uint32_t exitCode = 99;
    std::string program = installDir + "/tool";
    PlaceProgram(program, "exit 3\n");
    EXPECT_TRUE(ShellExecuteAndWait(program, "", exitCode, 30000, true));
    EXPECT_EQ(exitCode, 3u);

    // `exec` turns the shell itself into the sleep, which outlasts the 50 ms limit.
    PlaceProgram(program, "exec sleep 2\n");
    EXPECT_FALSE(ShellExecuteAndWait(program, "", exitCode, 50, true));
    EXPECT_EQ(exitCode, 259u);  // still running

    // Rewriting keeps the old mode 0755, so the execute bits have to be removed separately.
    std::ofstream(program) << "no program";
    ::chmod(program.c_str(), 0644);
    EXPECT_FALSE(ShellExecuteAndWait(program, "", exitCode, 0, false));
    // The failed start has replaced the 259 left by the call before.
    EXPECT_EQ(exitCode, 0u);
    EXPECT_FALSE(ShellExecuteAndWait(installDir + "/missing", "", exitCode, 0, false));
}

TEST(LauncherParameters, SplitLikeACommandLine) {
    using V = std::vector<std::string>;
    EXPECT_EQ(SplitParameters(" -tray"), V({"-tray"}));
    EXPECT_EQ(SplitParameters(""), V());
    EXPECT_EQ(SplitParameters("  a\tb  "), V({"a", "b"}));
    EXPECT_EQ(SplitParameters("-root \"/my files\" x"), V({"-root", "/my files", "x"}));
    // An empty pair of quotes makes an empty argument, whereas empty text makes none.
    EXPECT_EQ(SplitParameters("\"\""), V({""}));
    // Inside quotes, a doubled quote stands for one literal quote and does not end the argument.
    EXPECT_EQ(SplitParameters("\"say \"\"hi\"\"\""), V({"say \"hi\""}));
}

}  // namespace
