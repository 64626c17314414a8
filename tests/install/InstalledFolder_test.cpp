// The install as a user gets it: "cmake --install" of this build into a
// temporary prefix, which is then moved elsewhere as a whole (an install must
// not depend on where it was made), and its programs started through the
// commands in bin/, with private runtime, configuration and home folders.

#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "common/Version.h"
#include "platform/winmsg.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using Json = nlohmann::json;
using testsupport::ScopedEnv;

namespace {

const std::string BuildDir = VIREON_BUILD_DIR;
const std::string CMakeCommand = VIREON_CMAKE_COMMAND;
const std::string SourceDir = VIREON_SOURCE_DIR;

std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

struct Finished {
    int status = -1;  // 124: still running after the time limit, and then ended
    std::string output;
};

// Runs a shell command line with no input, ended after `seconds` at the
// latest; its exit status and standard output.
Finished RunCommand(const std::string& command, int seconds = 20) {
    Finished result;
    FILE* pipe = ::popen(("timeout " + std::to_string(seconds) + " " + command + " </dev/null").c_str(), "r");
    if (pipe == nullptr) return result;
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) result.output.append(chunk, n);
    const int status = ::pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// "%XX" for every byte but letters and digits: a path as a query value.
std::string QueryValue(const std::string& text) {
    std::string encoded;
    for (unsigned char c : text) {
        if (std::isalnum(c)) {
            encoded += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            encoded += hex;
        }
    }
    return encoded;
}

class InstalledFolder : public ::testing::Test {
protected:
    // One install for all cases: made in "staging", then moved to "moved".
    static void SetUpTestSuite() {
        root_ = std::make_unique<testsupport::TempFolder>("vireon-install");
        const std::string staging = *root_ / "staging";
        install_ =
            RunCommand(Quoted(CMakeCommand) + " --install " + Quoted(BuildDir) + " --prefix " + Quoted(staging), 300);
        std::error_code error;
        fs::rename(staging, Prefix(), error);
    }
    static void TearDownTestSuite() { root_.reset(); }

    void SetUp() override {
        ASSERT_EQ(install_.status, 0) << install_.output;
        ASSERT_TRUE(fs::is_directory(Prefix()));
    }

    static std::string Prefix() { return *root_ / "moved"; }
    static std::string Command(const std::string& name) { return Prefix() + "/bin/" + name; }

    static std::unique_ptr<testsupport::TempFolder> root_;
    static Finished install_;
};

std::unique_ptr<testsupport::TempFolder> InstalledFolder::root_;
Finished InstalledFolder::install_;

// The value of `key` in a desktop entry's text, or "".
std::string EntryValue(const std::string& entry, const std::string& key) {
    const std::size_t at = entry.find("\n" + key + "=");
    if (at == std::string::npos) return {};
    const std::size_t start = at + key.size() + 2;
    return entry.substr(start, entry.find('\n', start) - start);
}

TEST_F(InstalledFolder, MenuEntryNamesTheInstalledControllerAndIcon) {
    const std::string entry = testsupport::ReadFile(Prefix() + "/share/applications/vireon_ctrl.desktop");
    ASSERT_FALSE(entry.empty());
    EXPECT_EQ(EntryValue(entry, "Type"), "Application");
    // Started from the menu by its command on the PATH, shown with the icon of the theme.
    const std::string exec = EntryValue(entry, "Exec");
    EXPECT_EQ(exec, "vireon_ctrl");
    EXPECT_TRUE(fs::is_regular_file(Command(exec))) << exec;
    const std::string icon = EntryValue(entry, "Icon");
    EXPECT_TRUE(fs::is_regular_file(Prefix() + "/share/icons/hicolor/scalable/apps/" + icon + ".svg")) << icon;
}

TEST_F(InstalledFolder, VersionAndHelpAnswerWithoutStartingAnything) {
    testsupport::PrivateFolders folders;
    // Without a display the controller would fail at once if it went on to
    // its window system; vireon and quarnel would keep serving.
    ScopedEnv display{"DISPLAY", std::nullopt}, wayland{"WAYLAND_DISPLAY", std::nullopt};
    ScopedEnv home{"HOME", folders.Root()};
    for (const std::string program : {"vireon", "quarnel", "vireon_ctrl"}) {
        const Finished version = RunCommand(Quoted(Command(program)) + " --version");
        EXPECT_EQ(version.status, 0) << program;
        EXPECT_EQ(version.output, program + " " + VireonVersion + "\n");

        const Finished help = RunCommand(Quoted(Command(program)) + " --help");
        EXPECT_EQ(help.status, 0) << program;
        EXPECT_EQ(help.output.rfind("usage: " + program, 0), 0u) << help.output;
    }
    // Nothing was set up on the way: no configuration folder, no message folder.
    EXPECT_TRUE(fs::is_empty(folders.Config()));
    EXPECT_TRUE(fs::is_empty(folders.Runtime()));
}

TEST_F(InstalledFolder, FindsAndDownloadsThroughTheCommands) {
    testsupport::PrivateFolders folders;
    ScopedEnv home{"HOME", folders.Root()};
    const std::string content = "the content of the file to find\n";
    testsupport::TempFolder tree("vireon-install-tree");
    const std::string file = tree.Write("docs/needle report.txt", content);
    tree.Write("docs/other.txt", "other");

    const int port = testsupport::FreePort();
    const std::string ini = folders.Root() + "/config.ini";
    // The installed layout is under test here, not signing in: every peer is in.
    std::ofstream(ini) << "[server]\nport=" << port << "\naccess=open\n[settings]\ndirs=\"" << tree.Path() << "\"\n";
    testsupport::PeerProcess quarnel(Command("quarnel"), {"--root", tree.Path()});
    // No search before quarnel's window exists: the server would start one of its own.
    ASSERT_TRUE(testsupport::WaitUntil([] {
        return platform::FindTopWindow("TPUtilWindow", "QX_Quarnel_RPC_Server") != 0;
    })) << "quarnel did not come up";
    // exec keeps the process id, so the server is killed by it; its log goes to a file.
    testsupport::PeerProcess vireon("/bin/sh", {"-c", "exec " + Quoted(Command("vireon")) + " -config " + Quoted(ini) +
                                                          " >" + Quoted(folders.Root() + "/vireon.log")});
    auto get = [port](const std::string& target) {
        try {
            return httptest::Exchange(port,
                                      "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        } catch (const std::exception&) {
            return httptest::Response{};  // not listening yet: status 0
        }
    };

    // The page comes from webroot/ beside the program, not beside the command's link.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return get("/").status != 0; })) << "vireon does not listen";
    EXPECT_EQ(get("/").body, testsupport::ReadFile(SourceDir + "/webroot/index.html"));

    Json found;
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const httptest::Response r = get("/find?format=json&term=needle");
        if (r.status != 200) return false;
        found = Json::parse(r.body);
        return found["count"] == 1;
    })) << "the file was not found";
    ASSERT_EQ(found["results"].size(), 1u);
    const Json& item = found["results"][0];
    EXPECT_EQ(item["file"], "needle report.txt");
    EXPECT_EQ(item["size"], content.size());
    const std::string path = item["dir"].get<std::string>() + item["file"].get<std::string>();
    EXPECT_EQ(fs::canonical(path), fs::canonical(file));

    const httptest::Response download = get("/download?file=" + QueryValue(path));
    EXPECT_EQ(download.status, 200);
    EXPECT_EQ(download.body, content);
}

}  // namespace
