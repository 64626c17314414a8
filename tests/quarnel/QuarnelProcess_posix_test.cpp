// The quarnel program and its companion library, as real processes in private
// runtime and configuration folders.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/registry.h"
#include "platform/winmsg.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using testsupport::PeerProcess;
using testsupport::PrivateFolders;

namespace {

// Runs quarnel as a real process and checks what other processes can see of it: its window, its
// answers, its exit codes and the folder it registers. A query goes to the server window as a
// WM_COPYDATA message, and the answer comes back the same way to the window named in it. That
// server window is also the sign of life: the tests wait for it before asking, and expect it gone
// once quarnel has ended.
const std::string BinDir = VIREON_BIN_DIR;
constexpr std::uintptr_t Tag = 0x00FF99FF;

using testsupport::WaitUntil;

// Looked up afresh on each call, so the result follows quarnel's start and end; 0 means that no
// server is up.
platform::WindowHandle ServerWindow() {
    return platform::FindTopWindow("TPUtilWindow", "QX_Quarnel_RPC_Server");
}

// A client endpoint: sends a query and pumps until quarnel's answer arrives.
struct Client {
    std::string answer;
    std::string from;
    std::uint32_t answeredBy = 0;
    // Ask sets this to the process that took the query before it pumps, so copy data from another
    // process is not taken for the answer.
    std::uint32_t peer = 0;
    // The handler captures this, so a Client must stay where it was built.
    platform::MessageWindow window{
        "TPUtilWindow", [this](const platform::WindowMessage& m) -> std::intptr_t {
            if (m.message == platform::WM_COPYDATA && m.copyTag == Tag && m.senderProcess == peer) {
                // The length comes from copySize, so the text needs no terminating zero.
                answer.assign(reinterpret_cast<const char*>(m.copyData), m.copySize);
                from = platform::WindowTitle(static_cast<platform::WindowHandle>(m.wParam));
                answeredBy = m.senderProcess;
            }
            return 1;
        }};

    // replyTo travels as wParam and need not be the client's own window, which lets a test name a
    // foreign one.
    platform::SendResult Send(const std::string& doc, std::uintptr_t replyTo) {
        platform::CopyData copy{Tag, doc.data(), static_cast<std::uint32_t>(doc.size())};
        return platform::SendWindowMessage(ServerWindow(), platform::WM_COPYDATA, replyTo, 0, &copy, 1000);
    }
    // The answer's file names, or nullopt when none came.
    std::optional<std::vector<std::string>> Ask(const std::string& words) {
        // An answer left from the previous call would end the wait below at once and be read as
        // the new one.
        answer.clear();
        nlohmann::json doc = {{"cmd", 69633}, {"QueryStr", words}, {"QueryCount", 100}};
        platform::SendResult sent = Send(doc.dump(), window.Handle());
        // A refused or undelivered query gives nullopt, which equals no list of names, so a
        // WaitUntil around Ask simply tries again.
        if (!sent.delivered || sent.result != 1) return std::nullopt;
        peer = sent.receiverProcess;
        // The wait is bounded, so a lost answer fails the test instead of hanging it.
        for (int i = 0; i < 3000 && answer.empty(); ++i) {
            window.WaitForMessage(10);
            while (auto m = window.Peek()) window.Dispatch(*m);
        }
        if (answer.empty()) return std::nullopt;
        std::vector<std::string> names;
        nlohmann::json document = nlohmann::json::parse(answer);
        for (auto& r : document["results"]) names.push_back(r["FileName"].get<std::string>());
        return names;
    }
};

class QuarnelProcessTest : public ::testing::Test {
protected:
    // Declared before tree, whose initialiser calls folders.Root().
    PrivateFolders folders;
    std::string tree = folders.Root() + "/tree";
    void SetUp() override {
        fs::create_directories(tree + "/docs");
        std::ofstream(tree + "/docs/report.txt") << "x";
    }
};

TEST_F(QuarnelProcessTest, AnswersOverTheChannelAndStaysFresh) {
    PeerProcess quarnel(BinDir + "/quarnel", {"-tray", "--root", tree});
    ASSERT_TRUE(WaitUntil([] { return ServerWindow() != 0; }));
    EXPECT_EQ(platform::WindowProcess(ServerWindow()), static_cast<std::uint32_t>(quarnel.Pid()));

    Client client;
    using V = std::vector<std::string>;
    // The window may be there before the tree is indexed, so the question is repeated until the
    // answer fits.
    ASSERT_TRUE(WaitUntil([&] { return client.Ask("report") == V{tree + "/docs/report.txt"}; }));
    EXPECT_EQ(client.from, "QX_Quarnel_RPC_Server");
    EXPECT_EQ(client.answeredBy, static_cast<std::uint32_t>(quarnel.Pid()));

    std::ofstream(tree + "/docs/new-report.txt") << "x";
    EXPECT_TRUE(WaitUntil([&] {
        return client.Ask("report") == V{tree + "/docs/new-report.txt", tree + "/docs/report.txt"};
    }));
    fs::remove(tree + "/docs/report.txt");
    EXPECT_TRUE(WaitUntil([&] { return client.Ask("report") == V{tree + "/docs/new-report.txt"}; }));

    // An answer may only go to a window of the process that asked.
    EXPECT_EQ(client.Send("{\"cmd\":69633}", ServerWindow()).result, 0);

    // It recorded where it is installed.
    auto key = platform::RegistryKey::OpenForReading(platform::RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel");
    ASSERT_TRUE(key.has_value());
    auto path = key->ReadValue("InstallPath");
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(path->type, platform::RegistryType::String);
    EXPECT_EQ(path->data, fs::canonical(BinDir).string());

    // A second one steps aside; the first one ends cleanly on SIGTERM.
    PeerProcess second(BinDir + "/quarnel", {"--root", tree});
    // It ends with 0 without any signal, and the window must still belong to the first process.
    EXPECT_EQ(second.WaitForExit(), 0);
    EXPECT_EQ(platform::WindowProcess(ServerWindow()), static_cast<std::uint32_t>(quarnel.Pid()));
    ::kill(quarnel.Pid(), SIGTERM);
    EXPECT_EQ(quarnel.WaitForExit(), 0);
    EXPECT_EQ(ServerWindow(), 0u);
}

TEST_F(QuarnelProcessTest, RefusesBadCommandLines) {
    PeerProcess bad(BinDir + "/quarnel", {"--bogus"});
    // An unknown option ends with 2, a root folder that does not exist with 1.
    EXPECT_EQ(bad.WaitForExit(), 2);
    PeerProcess missing(BinDir + "/quarnel", {"--root", folders.Root() + "/missing"});
    EXPECT_EQ(missing.WaitForExit(), 1);
    EXPECT_EQ(ServerWindow(), 0u);
}

TEST_F(QuarnelProcessTest, CompanionLibraryChecksFindsAndLaunches) {
    // A copy of the library in a folder of its own, so that nothing lies beside it.
    std::string libDir = folders.Root() + "/lib";
    fs::create_directories(libDir);
    fs::copy_file(BinDir + "/libquarnellib.so", libDir + "/libquarnellib.so");
    void* lib = ::dlopen((libDir + "/libquarnellib.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    auto check = reinterpret_cast<int (*)()>(::dlsym(lib, "CheckRequirement"));
    auto running = reinterpret_cast<std::uint8_t (*)()>(::dlsym(lib, "IsQuarnelRunning"));
    auto launch = reinterpret_cast<void (*)()>(::dlsym(lib, "LaunchQuarnel"));
    // dlsym gives null for a missing name, so all three are checked before the first call.
    ASSERT_TRUE(check && running && launch);

    EXPECT_EQ(check(), 9);
    std::ofstream(libDir + "/quarnel") << "#!/bin/sh\n";
    ::chmod((libDir + "/quarnel").c_str(), 0755);
    EXPECT_EQ(check(), 0);  // beside the library
    // With the stub gone, the next 0 can only come from the registered folder.
    fs::remove(libDir + "/quarnel");
    platform::RegistryKey::Create(platform::RegistryRoot::CurrentUser, "Software\\Orvik\\Quarnel")
        .WriteValue("InstallPath", {platform::RegistryType::String, BinDir});
    EXPECT_EQ(check(), 0);  // in the registered folder

    // Launched quarnel indexes the home folder: give it a small one.
    std::string home = folders.Root() + "/home";
    fs::create_directories(home);
    const char* oldHome = ::getenv("HOME");
    // Copied before setenv, which may invalidate the text getenv points to; afterwards oldHome
    // only tells whether HOME was set.
    std::string savedHome = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(running(), 0);
    launch();
    // Kept in a variable and asserted later, so that HOME is restored even when quarnel does not
    // come up.
    bool up = WaitUntil([&] { return running() == 1; });
    if (oldHome)
        ::setenv("HOME", savedHome.c_str(), 1);
    else
        ::unsetenv("HOME");
    ASSERT_TRUE(up);
    launch();  // already running: nothing more is started

    // It is not our child: end it by its id, as its window names it.
    pid_t pid = static_cast<pid_t>(platform::WindowProcess(ServerWindow()));
    // kill with pid 0 would signal the test's own process group.
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    // SIGKILL is the fallback, so that no launched quarnel outlives the test.
    if (!WaitUntil([&] { return running() == 0; })) ::kill(pid, SIGKILL);
    EXPECT_EQ(running(), 0);
    ::dlclose(lib);
}

}  // namespace
