// The tray controller without a GUI, on both hosts: the server's URL, the
// configuration template, the start-up checks, and a real server started,
// watched until it answers, stopped, taken over and seen ending by itself.

#include "tray/TrayController.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>

#include "common/SignInCode.h"
#include "common/vireon_util.h"
#include "platform/InterfaceAddresses.h"
#include "platform/Process.h"
#include "platform/TcpSocket.h"
#include "server/routing/ServerUrls.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"
#include "tests/tray/TrayFixture.h"
#include "tray/ServerOutput.h"
#include "tray/ServerProbe.h"

namespace fs = std::filesystem;

namespace {

using testsupport::ReadFile;
using testsupport::TempFolder;
using testsupport::WaitUntil;
using traytest::FakeQuarnel;
using traytest::RecordingShell;

const TrayTexts& Zh = TextsFor(TrayLanguage::Chinese);

// A name no other test or program on the machine uses at the same time.
std::string UniqueName(const std::string& prefix) {
    return prefix + std::to_string(std::random_device()());
}

// A port nothing listens on, chosen by the system.
int FreePort() {
    platform::TcpSocket socket;
    socket.Bind("127.0.0.1", "0");
    return socket.LocalPort();
}

// The network URLs the server itself lists for a phone, on this machine.
std::vector<std::string> NetworkUrls(int port) {
    return ServerUrls("", port, platform::IPv4Interfaces()).Network;
}

TEST(MenuCommandAt, EveryCommandHasOnePlaceAndTheSeparatorsNone) {
    const std::optional<TrayCommand> expected[] = {
        TrayCommand::Start,     TrayCommand::Stop,      std::nullopt,           TrayCommand::Open, TrayCommand::CopyURL,
        TrayCommand::PairPhone, TrayCommand::Configure, TrayCommand::Autostart, std::nullopt,      TrayCommand::Exit};
    for (std::size_t place = 0; place < TrayMenuSize; ++place) EXPECT_EQ(MenuCommandAt(place), expected[place]);
    EXPECT_EQ(MenuCommandAt(TrayMenuSize), std::nullopt);
}

// Wired interfaces at these addresses, loopback where it is one.
std::vector<platform::InterfaceAddress> Wired(const std::vector<std::string>& addresses) {
    std::vector<platform::InterfaceAddress> interfaces;
    for (const std::string& address : addresses)
        interfaces.push_back(
            {address, "if" + std::to_string(interfaces.size()),
             address.starts_with("127.") ? platform::InterfaceKind::Loopback : platform::InterfaceKind::Ethernet});
    return interfaces;
}

TEST(SignInLinks, PairingGoesToTheAddressAPhoneReachesWithAPhonesCode) {
    TempFolder temp;
    const std::string config = temp / "Vireon/config.ini";
    // The private address is the likelier home network.
    const auto interfaces = Wired({"127.0.0.1", "192.0.2.7", "10.0.0.1"});
    struct Case {
        std::string file;
        std::string prefix;  // empty: no address a phone reaches
    } cases[] = {
        {"[server]\nport=8080\n", "http://10.0.0.1:8080/welcome?code="},
        {"[server]\n", "http://10.0.0.1:20800/welcome?code="},
        {"[server]\nport=8080\naddress=0.0.0.0\n", "http://10.0.0.1:8080/welcome?code="},
        {"[server]\nport=8080\naddress=10.1.2.3\n", "http://10.1.2.3:8080/welcome?code="},
        {"[server]\nport=8080\naddress=127.0.0.1\n", ""},
    };
    for (const Case& c : cases) {
        temp.Write("Vireon/config.ini", c.file);
        const PairingLink link = MakePairingLink(config, interfaces);
        if (c.prefix.empty()) {
            EXPECT_EQ(link.Problem, PairingLink::Failure::NoNetworkAddress) << c.file;
            continue;
        }
        ASSERT_EQ(link.Problem, PairingLink::Failure::None) << c.file;
        ASSERT_EQ(link.URL.rfind(c.prefix, 0), 0u) << link.URL;
        const auto key = LoadOrCreateServerKey(ServerKeyPath(config));
        ASSERT_TRUE(key.has_value());
        const auto code = ReadSignInCode(*key, link.URL.substr(c.prefix.size()), UnixNow());
        ASSERT_TRUE(code.has_value()) << link.URL;
        EXPECT_EQ(code->Purpose, TSignInPurpose::Phone);
        EXPECT_GT(code->Expiry, UnixNow() + 590);
        EXPECT_LE(code->Expiry, UnixNow() + 600);
    }
    EXPECT_EQ(MakePairingLink(config, Wired({"127.0.0.1"})).Problem, PairingLink::Failure::NoNetworkAddress);
}

TEST(SignInLinks, OpenGoesWhereTheServerListensWithACodeForThisComputer) {
    TempFolder temp;
    const std::string config = temp / "Vireon/config.ini";
    struct Case {
        std::string file;
        std::string prefix;
    } cases[] = {
        {"[server]\nport=8080\n", "http://localhost:8080/welcome?code="},
        {"", "http://localhost:20800/welcome?code="},
        {"[server]\nport=0x1F90\n", "http://localhost:8080/welcome?code="},
        {"[server]\nport=8080\naddress=127.0.0.1\n", "http://localhost:8080/welcome?code="},
        {"[server]\nport=8080\naddress=127.0.0.3\n", "http://127.0.0.3:8080/welcome?code="},
        {"[server]\nport=8080\naddress=10.1.2.3\n", "http://10.1.2.3:8080/welcome?code="},
    };
    for (const Case& c : cases) {
        temp.Write("Vireon/config.ini", c.file);
        const std::string url = SignInURL(config);
        ASSERT_EQ(url.rfind(c.prefix, 0), 0u) << url;
        const auto key = LoadOrCreateServerKey(ServerKeyPath(config));
        ASSERT_TRUE(key.has_value());
        const auto code = ReadSignInCode(*key, url.substr(c.prefix.size()), UnixNow());
        ASSERT_TRUE(code.has_value()) << url;
        EXPECT_EQ(code->Purpose, TSignInPurpose::ThisComputer);
    }
}

TEST(SignInLinks, WithoutAKeyOpenFallsBackToThePlainURLAndPairingSaysWhy) {
    TempFolder temp;
    const std::string config = temp.Write("Vireon/config.ini", "[server]\nport=8080\n");
    // A folder where the key file belongs: no key can be read or made.
    temp.MakeDir("Vireon/server.key");
    EXPECT_EQ(SignInURL(config), ServerURL(config));
    EXPECT_EQ(MakePairingLink(config, Wired({"192.0.2.7"})).Problem, PairingLink::Failure::NoKey);
    // A configuration folder that cannot be made (a file is in its place): the same.
    temp.Write("taken", "");
    EXPECT_EQ(SignInURL(temp / "taken/Vireon/config.ini"), ServerURL(temp / "taken/Vireon/config.ini"));
}

TEST(ServerURL, TakesThePortTextAndElseTheServersDefault) {
    TempFolder temp;
    const std::string config = temp / "Vireon/config.ini";
    const std::string base = "http://" + LocalHostName() + ":";
    EXPECT_EQ(ServerURL(config), base + "20800");  // no file at all
    struct Case {
        std::string file;
        std::string port;
    } cases[] = {
        {"[server]\n", "20800"},
        {"[server]\nport=8080\n", "8080"},
        {"[server]\nport=0x1F90\n", "0x1F90"},  // as written
        {"[settings]\nport=8080\n", "20800"},
    };
    for (auto& c : cases) {
        temp.Write("Vireon/config.ini", c.file);
        EXPECT_EQ(ServerURL(config), base + c.port) << c.file;
    }
}

TEST(EnsureConfigFile, WritesTheTemplateOnlyWhereNoFileIs) {
    TempFolder temp;
    const std::string path = temp / "config/Vireon/config.ini";
    ASSERT_FALSE(fs::exists(fs::path(path).parent_path()));
    ASSERT_TRUE(EnsureConfigFile(path));
    const std::string written = ReadFile(path);
    EXPECT_NE(written.find(";port=20800\n"), std::string::npos);
    // The template sets nothing: every key still reads as missing.
    ConfigFile config(path);
    for (const char* key : {"port", "address", "allow", "allowedhosts", "maxconnections", "passwordhash"})
        EXPECT_EQ(config.ReadText("server", key, "missing"), "missing") << key;
    for (const char* key : {"enabledownload", "dirs", "excludedirs", "defaultpagesize"})
        EXPECT_EQ(config.ReadText("settings", key, "missing"), "missing") << key;

    // A file of the user's own is kept as it is.
    std::ofstream(path, std::ios::trunc | std::ios::binary) << "[server]\nport=8080\n";
    EXPECT_TRUE(EnsureConfigFile(path));
    EXPECT_EQ(ReadFile(path), "[server]\nport=8080\n");

    // A file where the folder belongs: nothing can be made.
    const std::string blocked = temp.Write("blocked", "in the way");
    EXPECT_FALSE(EnsureConfigFile(blocked + "/Vireon/config.ini"));
}

TEST(ServerOutput, KeepsTheLastLineOrTheTextAfterIt) {
    struct Case {
        std::string bytes;
        std::string expected;
    } cases[] = {
        {"", ""},
        {"Starting\nCannot listen on port 1: in use\n", "Cannot listen on port 1: in use"},
        {"first\r\nsecond\r\n\r\n", "second"},  // empty lines say nothing
        {"done\nhalf a line", "half a line"},
        {std::string(5000, 'x'), std::string(ServerOutput::MaxLineKept, 'x')},
    };
    for (auto& c : cases) {
        std::string tail, last;
        // In two pieces: a line may end in the next read.
        const std::size_t half = c.bytes.size() / 2;
        ServerOutput::Keep(std::string_view(c.bytes).substr(0, half), tail, last);
        ServerOutput::Keep(std::string_view(c.bytes).substr(half), tail, last);
        EXPECT_EQ(!tail.empty() ? tail : last, c.expected) << c.bytes.substr(0, 40);
    }
}

// A controller over a copy of the real server under a name of its own (so
// that no other server on the machine is taken over), with a configuration
// file the server is pointed at.
class ControllerTest : public ::testing::Test {
protected:
    ControllerTest() {
        server_ = UniqueName("srv");
        // The test program lies beside the server, as the controller does.
        const std::string built =
            std::string(platform::PathFolder(platform::OwnExecutablePath())) + platform::ExecutableFileName("vireon");
        fs::create_directories(temp_ / "install");
        fs::copy_file(built, ServerPath());
        options_.ProgramFolder = temp_ / "install/";
        options_.ServerProgram = server_;
        options_.ConfigPath = temp_ / "Vireon/config.ini";
        options_.ServerArguments = {"-config", options_.ConfigPath};
        options_.MutexName = UniqueName("vireon-test-mutex-");
        options_.AutostartName = UniqueName("Vireon test entry ");
        options_.AutostartId = UniqueName("vireon-test-");
    }

    std::string ServerPath() const { return temp_ / ("install/" + platform::ExecutableFileName(server_)); }
    void WriteConfig(const std::string& port) { temp_.Write("Vireon/config.ini", "[server]\nport=" + port + "\n"); }
    std::unique_ptr<TrayController> MakeController() {
        return std::make_unique<TrayController>(shell_, Zh, quarnel_.Library(), options_);
    }
    // Ticks as the shell's timer would until the condition holds.
    static bool TickUntil(TrayController& c, const std::function<bool()>& condition) {
        return WaitUntil([&] {
            c.Tick();
            return condition();
        });
    }
    static std::vector<bool> Enabled(const std::array<TrayMenuEntry, TrayMenuSize>& menu) {
        std::vector<bool> enabled;
        for (auto& e : menu) enabled.push_back(e.Enabled);
        return enabled;
    }

    TempFolder temp_;
    std::string server_;
    TrayControllerOptions options_;
    RecordingShell shell_;
    FakeQuarnel quarnel_;
};

TEST_F(ControllerTest, ClaimChecksQuarnelAndKeepsASecondControllerOut) {
    // Not installed: the message, nothing launched, no mutex taken.
    quarnel_.Requirement = 9;
    quarnel_.Running = false;
    EXPECT_EQ(MakeController()->Claim(), TrayStart::Shown);
    EXPECT_EQ(shell_.Messages, std::vector<std::string>{Zh.NeedQuarnel});
    EXPECT_EQ(quarnel_.Launches, 0);

    // Installed but not running: launched.
    quarnel_.Requirement = 0;
    auto first = MakeController();
    EXPECT_EQ(first->Claim(), TrayStart::Go);
    EXPECT_EQ(quarnel_.Launches, 1);

    // A second controller still launches Quarnel, then is refused.
    auto second = MakeController();
    EXPECT_EQ(second->Claim(), TrayStart::Shown);
    EXPECT_EQ(quarnel_.Launches, 2);
    EXPECT_EQ(shell_.Messages.back(), Zh.AlreadyRunning);

    // Running: not launched again. Once the first has finished, the next one
    // is the only one.
    quarnel_.Running = true;
    first->Finish();
    EXPECT_EQ(MakeController()->Claim(), TrayStart::Go);
    EXPECT_EQ(quarnel_.Launches, 2);
    EXPECT_EQ(shell_.Messages.size(), 2u);
}

// A shell's host part that records the start-up steps; its loop does what
// the test says.
struct RecordingHost : TrayHost {
    bool Attach(TrayController& controller) override {
        Steps.push_back("attach");
        Controller = &controller;
        return Attaches;
    }
    void RunLoop() override {
        Steps.push_back("loop");
        if (Loop) Loop(*Controller);
    }
    bool Attaches = true;
    std::function<void(TrayController&)> Loop;
    std::vector<std::string> Steps;
    TrayController* Controller = nullptr;
};

TEST_F(ControllerTest, TheStartUpSequenceStopsAtTheFirstStepThatFails) {
    using Steps = std::vector<std::string>;
    // Quarnel missing: its message, nothing attached.
    quarnel_.Requirement = 9;
    RecordingHost missing;
    EXPECT_EQ(RunTrayController(shell_, missing, Zh, quarnel_.Library(), options_), 0);
    EXPECT_EQ(missing.Steps, Steps{});
    EXPECT_EQ(shell_.Messages, Steps{Zh.NeedQuarnel});

    // A shell that cannot attach ends the program with 1, before any server.
    quarnel_.Requirement = 0;
    RecordingHost refusing;
    refusing.Attaches = false;
    EXPECT_EQ(RunTrayController(shell_, refusing, Zh, quarnel_.Library(), options_), 1);
    EXPECT_EQ(refusing.Steps, Steps{"attach"});
    EXPECT_TRUE(shell_.Icons.empty());

    // The whole way: the server is held when the loop runs, Exit ends it,
    // and lastrun is written afterwards.
    WriteConfig(std::to_string(FreePort()));
    RecordingHost host;
    bool held = false;
    host.Loop = [&](TrayController& c) {
        held = c.Held();
        c.Command(TrayCommand::Exit);
    };
    EXPECT_EQ(RunTrayController(shell_, host, Zh, quarnel_.Library(), options_), 0);
    EXPECT_EQ(host.Steps, (Steps{"attach", "loop"}));
    EXPECT_TRUE(held);
    EXPECT_EQ(shell_.Quits, 1);
    EXPECT_NE(ConfigFile(options_.ConfigPath).ReadText("settings", "lastrun", ""), "");

    // No server program: its message after the host attached, and no loop.
    fs::remove(ServerPath());
    RecordingHost noServer;
    EXPECT_EQ(RunTrayController(shell_, noServer, Zh, quarnel_.Library(), options_), 0);
    EXPECT_EQ(noServer.Steps, Steps{"attach"});
    EXPECT_NE(shell_.Messages.back().find(platform::ExecutableFileName(server_)), std::string::npos);
}

TEST_F(ControllerTest, AMissingServerProgramIsReported) {
    fs::remove(ServerPath());
    auto c = MakeController();
    EXPECT_FALSE(c->InitServerState());
    std::string expected = Zh.ServerMissingFmt;
    expected.replace(expected.find("%s"), 2, platform::ExecutableFileName(server_));
    EXPECT_EQ(shell_.Messages, std::vector<std::string>{expected});
    EXPECT_TRUE(shell_.Icons.empty());
    EXPECT_FALSE(c->Held());
}

TEST_F(ControllerTest, StartedServerRunsOnceItAnswersAndStopsAtOnce) {
    const std::string port = std::to_string(FreePort());
    WriteConfig(port);
    const std::string url = "http://" + LocalHostName() + ":" + port;
    auto c = MakeController();
    ASSERT_TRUE(c->InitServerState());
    ASSERT_TRUE(c->Held());
    // Held but not answered yet: stoppable, not openable.
    EXPECT_EQ(shell_.Icons, std::vector<std::string>{"stop"});
    EXPECT_EQ(shell_.Tooltip, Zh.TrayHint);
    ASSERT_TRUE(TickUntil(*c, [&] { return c->Running(); })) << "the server never answered at " << url;
    EXPECT_EQ(shell_.Icons, (std::vector<std::string>{"stop", "start"}));
    EXPECT_EQ(Enabled(c->Menu()), (std::vector<bool>{false, true, true, true, true, true, true, true, true, true}));

    // The clipboard gets the plain URL; Open and a double click each a fresh
    // one-time link that signs this computer's browser in.
    c->Command(TrayCommand::CopyURL);
    c->Command(TrayCommand::Open);
    c->DoubleClick();
    EXPECT_EQ(shell_.Copied, std::vector<std::string>{url});
    ASSERT_EQ(shell_.Opened.size(), 2u);
    const std::string signIn = "http://localhost:" + port + "/welcome?code=";
    const std::optional<std::string> key = LoadOrCreateServerKey(ServerKeyPath(options_.ConfigPath));
    ASSERT_TRUE(key.has_value());
    for (const std::string& opened : shell_.Opened) {
        ASSERT_EQ(opened.rfind(signIn, 0), 0u) << opened;
        const auto code = ReadSignInCode(*key, opened.substr(signIn.size()), UnixNow());
        ASSERT_TRUE(code.has_value()) << opened;
        EXPECT_EQ(code->Purpose, TSignInPurpose::ThisComputer);
        EXPECT_LE(code->Expiry, UnixNow() + 600);
    }
    EXPECT_NE(shell_.Opened[0], shell_.Opened[1]) << "every link has a code of its own";

    // Pairing a phone shows the QR code of a link for the first network
    // address with a phone's code; without one it says so.
    c->Command(TrayCommand::PairPhone);
    const std::vector<std::string> network = NetworkUrls(std::stoi(port));
    if (network.empty()) {
        EXPECT_EQ(shell_.Messages, std::vector<std::string>{Zh.PairNoNetwork});
    } else {
        ASSERT_EQ(shell_.QrTexts.size(), 1u);
        const std::string pairing = network.front() + "welcome?code=";
        const std::string shown = shell_.QrTexts[0][0];
        ASSERT_EQ(shown.rfind(pairing, 0), 0u) << shown;
        const auto code = ReadSignInCode(*key, shown.substr(pairing.size()), UnixNow());
        ASSERT_TRUE(code.has_value()) << shown;
        EXPECT_EQ(code->Purpose, TSignInPurpose::Phone);
        EXPECT_EQ(shell_.QrTexts[0][1], Zh.PairTitle);
        EXPECT_EQ(shell_.QrTexts[0][2], Zh.PairNote);
        const auto expected = EncodeQr(shown);
        ASSERT_TRUE(expected.has_value());
        ASSERT_EQ(shell_.QrCodes[0].Size(), expected->Size());
        for (int y = 0; y < expected->Size(); ++y)
            for (int x = 0; x < expected->Size(); ++x) ASSERT_EQ(shell_.QrCodes[0].Dark(x, y), expected->Dark(x, y));
    }

    // Stop ends the process at once; Copy, Open and a double click then do
    // nothing.
    platform::ProcessHandle watcher = platform::ProcessHandle::Open(c->Server().Id());
    c->Command(TrayCommand::Stop);
    EXPECT_FALSE(c->Held());
    EXPECT_TRUE(watcher.WaitForEnd(10000));
    EXPECT_EQ(shell_.Icons.back(), "stop");
    EXPECT_EQ(Enabled(c->Menu()), (std::vector<bool>{true, false, true, false, false, false, true, true, true, true}));
    c->Command(TrayCommand::CopyURL);
    c->Command(TrayCommand::Open);
    c->Command(TrayCommand::PairPhone);
    c->DoubleClick();
    EXPECT_EQ(shell_.Copied.size(), 1u);
    EXPECT_EQ(shell_.Opened.size(), 2u);
    EXPECT_LE(shell_.QrTexts.size(), 1u);
    EXPECT_TRUE(shell_.Notices.empty()) << "a stop is no ending by itself";

    // Started again, then Exit: the server goes, the loop ends, lastrun is
    // written beside the rest of the file.
    c->Command(TrayCommand::Start);
    ASSERT_TRUE(TickUntil(*c, [&] { return c->Running(); }));
    watcher = platform::ProcessHandle::Open(c->Server().Id());
    c->Command(TrayCommand::Exit);
    EXPECT_TRUE(watcher.WaitForEnd(10000));
    EXPECT_EQ(shell_.Quits, 1);
    c->Finish();
    const std::string text = ReadFile(options_.ConfigPath);
    EXPECT_EQ(text.rfind("[server]\nport=" + port + "\n", 0), 0u) << text;
    EXPECT_NE(ConfigFile(options_.ConfigPath).ReadText("settings", "lastrun", ""), "") << text;
}

TEST_F(ControllerTest, AServerThatCannotStartSaysWhyAndIsNeverRunning) {
    WriteConfig("99999");
    auto c = MakeController();
    ASSERT_TRUE(c->InitServerState());
    ASSERT_TRUE(TickUntil(*c, [&] { return !shell_.Notices.empty(); }));
    EXPECT_EQ(shell_.Notices,
              std::vector<std::string>{"Cannot listen on port 99999: [server] port must be a number from 1 to 65535"});
    EXPECT_EQ(shell_.Icons, (std::vector<std::string>{"stop", "stop"}));
    EXPECT_FALSE(c->Held());
    EXPECT_EQ(Enabled(c->Menu()), (std::vector<bool>{true, false, true, false, false, false, true, true, true, true}));
}

TEST_F(ControllerTest, ARunningServerIsTakenOverAndItsEndReportedInGeneralWords) {
    const std::string port = std::to_string(FreePort());
    WriteConfig(port);
    platform::StartOptions hidden;
    hidden.hidden = true;
    platform::ProcessHandle own = platform::StartProcess(ServerPath(), options_.ServerArguments, hidden);
    ASSERT_TRUE(own);
    ASSERT_TRUE(WaitUntil([&] { return ServerProbe::Ask(LocalHostName(), port, ProbeTimeoutMs); }));

    auto c = MakeController();
    ASSERT_TRUE(c->InitServerState());
    EXPECT_EQ(c->Server().Id(), own.Id()) << "no second server";
    ASSERT_TRUE(TickUntil(*c, [&] { return c->Running(); }));

    own.Terminate(0);
    ASSERT_TRUE(TickUntil(*c, [&] { return !c->Held(); }));
    EXPECT_EQ(shell_.Notices, std::vector<std::string>{Zh.ServerEnded});
    EXPECT_EQ(shell_.Icons, (std::vector<std::string>{"stop", "start", "stop"}));
}

TEST_F(ControllerTest, StartAtLogonToggledTwiceReturnsToTheFormerState) {
    TempFolder xdg;
    testsupport::ScopedEnv config("XDG_CONFIG_HOME", xdg.Path());  // Linux keeps its entries there
    auto c = MakeController();
    const platform::AutostartEntry entry(options_.AutostartName, options_.AutostartId);
    auto checked = [&] {
        for (const TrayMenuEntry& e : c->Menu())
            if (!e.Separator && e.Command == TrayCommand::Autostart) return e.Checked;
        ADD_FAILURE() << "no Autostart entry";
        return false;
    };
    EXPECT_FALSE(checked());
    c->Command(TrayCommand::Autostart);
    EXPECT_TRUE(checked());
    ASSERT_TRUE(entry.Read().has_value());
    EXPECT_TRUE(platform::SameAutostartCommand(
        *entry.Read(), platform::AutostartCommand(platform::OwnExecutablePath(), "-autostart")));
    c->Command(TrayCommand::Autostart);
    EXPECT_FALSE(checked());
    EXPECT_FALSE(entry.Read().has_value());
}

TEST_F(ControllerTest, LastrunOnlyWhereTheConfigurationFolderIs) {
    auto c = MakeController();
    ASSERT_EQ(c->Claim(), TrayStart::Go);
    c->Finish();
    EXPECT_FALSE(fs::exists(fs::path(options_.ConfigPath).parent_path()));

    // Configure makes the folder and the template, and hands the file on.
    c->Command(TrayCommand::Configure);
    EXPECT_EQ(shell_.Opened, std::vector<std::string>{"file:" + options_.ConfigPath});
    c->Finish();
    EXPECT_NE(ConfigFile(options_.ConfigPath).ReadText("settings", "lastrun", ""), "");
}

}  // namespace
