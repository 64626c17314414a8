#include "tray/TrayController.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <tuple>
#include <utility>

#include "common/ConfigKeys.h"
#include "common/ProgramInfo.h"
#include "common/QuarnelProtocol.h"
#include "common/SignInCode.h"
#include "common/vireon_util.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/FileSystem.h"
#include "platform/HostName.h"
#include "platform/InterfaceAddresses.h"
#include "platform/UserDateTime.h"
#include "server/routing/ServerUrls.h"
#include "tray/ConfigTemplate.h"
#include "tray/ServerOutput.h"
#include "tray/ServerProbe.h"
#include "tray/vireon_ctrl_strs.h"

namespace {

// The commands in the menu's order; the separators' places have none.
constexpr std::array<std::optional<TrayCommand>, TrayMenuSize> MenuCommands = {
    TrayCommand::Start,     TrayCommand::Stop,      std::nullopt,           TrayCommand::Open, TrayCommand::CopyURL,
    TrayCommand::PairPhone, TrayCommand::Configure, TrayCommand::Autostart, std::nullopt,      TrayCommand::Exit};
static_assert(std::tuple_size_v<decltype(MenuItems(std::declval<TrayTexts>()))> == TrayMenuSize);

// A fresh code signed with the key beside the configuration file; none when
// there is no key.
std::optional<std::string> FreshCode(const std::string& configPath, TSignInPurpose purpose, std::int64_t lifetime) {
    const std::optional<std::string> key = LoadOrCreateServerKey(ServerKeyPath(configPath));
    if (!key) return std::nullopt;
    return MintSignInCode(*key, purpose, lifetime, UnixNow());
}

// The server's URLs as it lists them itself (each ends with "/"); none when
// the port is no number, and then no server listens anyway.
std::optional<TServerUrls> ListedUrls(const std::string& configPath,
                                      const std::vector<platform::InterfaceAddress>& interfaces) {
    const std::optional<std::int32_t> port = ParseConfigInt(ServerPort(configPath));
    if (!port) return std::nullopt;
    return ServerUrls(ConfigFile(configPath).ReadText(ConfigKeys::Address), *port, interfaces);
}

constexpr char WelcomeQuery[] = "welcome?code=";

constexpr char Usage[] =
    "usage: vireon_ctrl\n"
    "       vireon_ctrl --help | --version\n"
    "\n"
    "Starts and stops the Vireon server from an icon in the notification area;\n"
    "a right click on the icon opens its menu.\n";

bool Exists(const std::string& path) {
    return platform::FindFile(path).has_value();
}

// The command line the start-at-logon entry holds for this program.
std::string AutostartData() {
    return platform::AutostartCommand(platform::OwnExecutablePath(), SAutostartArgument);
}

TrayControllerOptions WithDefaults(TrayControllerOptions options) {
    if (options.ProgramFolder.empty())
        options.ProgramFolder = std::string(platform::PathFolder(platform::OwnExecutablePath()));
    if (options.ConfigPath.empty()) options.ConfigPath = DefaultConfigPath();
    if (options.MutexName.empty()) options.MutexName = SMutexName;
    if (options.AutostartName.empty()) options.AutostartName = SAutostartName;
    if (options.AutostartId.empty()) options.AutostartId = SAutostartId;
    return options;
}

}  // namespace

std::string LocalHostName() {
    std::string name = platform::HostName();
    return name.empty() ? "localhost" : name;
}

std::string ServerPort(const std::string& configPath) {
    return ConfigFile(configPath).ReadText(ConfigKeys::Port, std::to_string(ConfigKeys::Port.Default));
}

std::string ServerURL(const std::string& configPath) {
    return "http://" + LocalHostName() + ":" + ServerPort(configPath);
}

std::optional<TrayCommand> MenuCommandAt(std::size_t place) {
    return place < MenuCommands.size() ? MenuCommands[place] : std::nullopt;
}

std::string SignInURL(const std::string& configPath) {
    // Listening everywhere or on a loopback address, the server is reached
    // through that; listening on one network address, through it alone. The
    // machine's other addresses play no part.
    const std::optional<TServerUrls> urls = ListedUrls(configPath, {});
    if (!urls) return ServerURL(configPath);
    const std::string base = !urls->ThisComputer.empty() ? urls->ThisComputer : urls->Network.front();
    const std::optional<std::string> code = FreshCode(configPath, TSignInPurpose::ThisComputer, SignInCodeLifetime);
    return code ? base + WelcomeQuery + *code : ServerURL(configPath);
}

PairingLink MakePairingLink(const std::string& configPath,
                            const std::vector<platform::InterfaceAddress>& interfaceAddresses) {
    using Failure = PairingLink::Failure;
    const std::optional<TServerUrls> urls = ListedUrls(configPath, interfaceAddresses);
    if (!urls || urls->Network.empty()) return {Failure::NoNetworkAddress, {}};
    const std::optional<std::string> code = FreshCode(configPath, TSignInPurpose::Phone, PairingLifetime);
    if (!code) return {Failure::NoKey, {}};
    return {Failure::None, urls->Network.front() + WelcomeQuery + *code};
}

bool EnsureConfigFile(const std::string& path) {
    if (Exists(path)) return true;
    if (!platform::MakeFolders(std::string(platform::PathFolder(path)))) return false;
    // Never over a file that appeared meanwhile.
    return platform::WriteNewFile(path, ConfigTemplate()) || Exists(path);
}

platform::ProcessHandle FindServerProcess(const std::string& serverPath) {
    const std::string_view name = platform::PathFileName(serverPath);
    std::optional<platform::ProcessEntry> match;
    for (auto& entry : platform::ListProcesses()) {
        if (platform::SameFileName(platform::PathFileName(entry.executable), name) ||
            platform::SameFileName(entry.executable, serverPath))
            match = entry;  // the last one listed counts
    }
    // A match this user may not end counts as none: the controller then starts
    // a server of its own.
    return match ? platform::ProcessHandle::Open(*match) : platform::ProcessHandle();
}

bool IsAutostart(const platform::AutostartEntry& entry) {
    std::optional<std::string> value = entry.Read();
    return value && platform::SameAutostartCommand(*value, AutostartData());
}

void SetAutostart(const platform::AutostartEntry& entry, bool on) {
    if (on)
        entry.Write(AutostartData());
    else
        entry.Remove();
}

void TestDump(const std::string& line) {
    const char* path = std::getenv("VIREON_CTRL_TEST_DUMP");
    if (path == nullptr || *path == '\0') return;
    std::ofstream(path, std::ios::app | std::ios::binary) << line << '\n';
}

TrayController::TrayController(TrayShell& shell, const TrayTexts& texts, QuarnelLibrary quarnel,
                               TrayControllerOptions options)
    : shell_(shell),
      texts_(texts),
      quarnel_(std::move(quarnel)),
      options_(WithDefaults(std::move(options))),
      autostart_(options_.AutostartName, options_.AutostartId) {}

TrayController::~TrayController() {
    // A server we started and still hold goes with us, as a child goes with
    // its parent's GUI library; only a controller that is killed leaves it.
    if (output_) StopServer();
}

TrayStart TrayController::Claim() {
    if (quarnel_.CheckRequirement() == QUARNEL_NOT_INSTALLED) {
        Message(texts_.NeedQuarnel);
        return TrayStart::Shown;
    }
    // A second controller still starts Quarnel before it finds the first.
    if ((quarnel_.IsRunning() & 0xFF) == 0) quarnel_.Launch();
    // The name is in the system code page, as every text handed to the system.
    mutex_ = std::make_unique<platform::NamedMutex>(platform::Utf8ToAnsi(options_.MutexName));
    if (!mutex_->Valid()) return TrayStart::Failed;
    if (mutex_->AlreadyExisted()) {
        Message(texts_.AlreadyRunning);
        return TrayStart::Shown;
    }
    return TrayStart::Go;
}

bool TrayController::InitServerState() {
    const std::string path = ServerPath();
    if (!Exists(path)) {
        std::string text = texts_.ServerMissingFmt;
        text.replace(text.find("%s"), 2, platform::AnsiToUtf8(platform::PathFileName(path)));
        Message(text);
        return false;
    }
    server_ = FindServerProcess(path);
    if (server_)
        answered_ = false;
    else
        StartServer();
    UpdateIcon();
    return true;
}

void TrayController::Tick() {
    if (!server_) return;
    if (server_.HasEnded()) {
        ServerEnded();
        return;
    }
    if (answered_) return;
    if (probe_ && !probe_->Done()) return;
    if (probe_ && probe_->Answered()) {
        probe_.reset();
        answered_ = true;
        UpdateIcon();
        return;
    }
    probe_ = std::make_unique<ServerProbe>(LocalHostName(), ServerPort(options_.ConfigPath), ProbeTimeoutMs);
}

std::array<TrayMenuEntry, TrayMenuSize> TrayController::Menu() {
    std::array<TrayMenuEntry, TrayMenuSize> menu;
    const auto texts = MenuItems(texts_);
    for (std::size_t i = 0; i < menu.size(); ++i) {
        menu[i].Text = texts[i];
        menu[i].Separator = !MenuCommands[i].has_value();
        menu[i].Command = MenuCommands[i].value_or(TrayCommand::Start);
        menu[i].Enabled = true;
    }
    auto at = [&menu](TrayCommand command) -> TrayMenuEntry& {
        return *std::find_if(menu.begin(), menu.end(),
                             [command](const TrayMenuEntry& e) { return !e.Separator && e.Command == command; });
    };
    // Set anew every time, so that a check mark a failed write left wrong is
    // put right.
    at(TrayCommand::Autostart).Checked = IsAutostart(autostart_);
    // While a started server has not answered yet, it can be stopped but not
    // opened.
    at(TrayCommand::Start).Enabled = !Held();
    at(TrayCommand::Stop).Enabled = Held();
    at(TrayCommand::Open).Enabled = Running();
    at(TrayCommand::CopyURL).Enabled = Running();
    at(TrayCommand::PairPhone).Enabled = Running();
    if (std::getenv("VIREON_CTRL_TEST_DUMP") != nullptr) {
        std::string line = "menu";
        for (const TrayMenuEntry& entry : menu)
            line += "\t" + entry.Text + "|" + (entry.Enabled ? "1" : "0") + "|" + (entry.Checked ? "1" : "0");
        TestDump(line);
    }
    return menu;
}

void TrayController::Command(TrayCommand command) {
    switch (command) {
    case TrayCommand::Start:
        if (!Held()) StartServer();
        UpdateIcon();
        break;
    case TrayCommand::Stop:
        StopServer();
        UpdateIcon();
        break;
    case TrayCommand::Open:
        // A link that signs this computer's browser in; the clipboard only
        // ever gets the plain URL, which holds no secret.
        if (Running()) shell_.OpenURL(platform::AnsiToUtf8(SignInURL(options_.ConfigPath)));
        break;
    case TrayCommand::CopyURL:
        if (Running()) shell_.CopyText(platform::AnsiToUtf8(URL()));
        break;
    case TrayCommand::PairPhone:
        if (Running()) PairPhone();
        break;
    case TrayCommand::Configure:
        // A file that cannot be made is still handed to the editor, which
        // says why.
        EnsureConfigFile(options_.ConfigPath);
        shell_.OpenFile(options_.ConfigPath);
        break;
    case TrayCommand::Autostart:
        // The check mark flips: the entry's new state is the opposite of
        // what it holds now.
        SetAutostart(autostart_, !IsAutostart(autostart_));
        break;
    case TrayCommand::Exit:
        StopServer();
        shell_.Quit();
        break;
    }
}

void TrayController::DoubleClick() {
    if (Running()) Command(TrayCommand::Open);
}

void TrayController::Finish() {
    mutex_.reset();
    // Goes straight to the file; without the file's folder nothing is written.
    ConfigFile(options_.ConfigPath).WriteText(ConfigKeys::LastRun, platform::UserDateTimeText(std::time(nullptr)));
}

std::string TrayController::ServerPath() const {
    return options_.ProgramFolder + platform::ExecutableFileName(options_.ServerProgram);
}

void TrayController::StartServer() {
    // No existence check here: a missing program just fails to start.
    const std::string path = ServerPath();
    platform::StartOptions start;
    start.workingDirectory = std::string(platform::PathFolder(path));
    // Its standard input stays an open pipe, so that it never meets end of
    // input; its one line on a failed start may go to either output stream.
    start.hidden = true;
    start.capture = platform::Capture::OutputAndErrors;
    server_ = platform::StartProcess(path, options_.ServerArguments, start);
    answered_ = false;
    // Ended already: the next tick reports it all the same.
    if (server_) output_ = std::make_unique<ServerOutput>(server_.TakeOutput());
}

void TrayController::StopServer() {
    // Ended first: the pipe and a request in progress end with it.
    if (server_) server_.Terminate(0);
    probe_.reset();
    output_.reset();
    server_.Close();
    answered_ = false;
}

void TrayController::UpdateIcon() {
    TestDump(std::string("icon\t") + (Running() ? "start" : "stop") + "\t" + texts_.TrayHint);
    shell_.ShowIcon(Running(), texts_.TrayHint);
}

void TrayController::ServerEnded() {
    // The last bytes may still be on their way.
    const std::string last = output_ ? output_->LastLine(ProbeTimeoutMs) : std::string();
    StopServer();
    UpdateIcon();
    // The server writes in the system code page.
    const std::string text = last.empty() ? std::string(texts_.ServerEnded) : platform::AnsiToUtf8(last);
    TestDump("notice\t" + text);
    shell_.ShowNotice(text);
}

void TrayController::PairPhone() {
    const PairingLink link = MakePairingLink(options_.ConfigPath, platform::IPv4Interfaces());
    if (link.Problem != PairingLink::Failure::None) {
        Message(link.Problem == PairingLink::Failure::NoKey ? texts_.PairNoKey : texts_.PairNoNetwork);
        return;
    }
    // The URL is ASCII: an address, a port number and the code.
    const std::optional<TQrCode> code = EncodeQr(link.URL);
    if (!code) return;
    TestDump("qr\t" + link.URL + "\t" + texts_.PairNote);
    shell_.ShowQrCode(*code, link.URL, texts_.PairTitle, texts_.PairNote);
}

void TrayController::Message(const std::string& text) {
    TestDump("message\t" + text);
    shell_.ShowMessage(text);
}

int RunTrayController(TrayShell& shell, TrayHost& host, const TrayTexts& texts, QuarnelLibrary quarnel,
                      TrayControllerOptions options) {
    TrayController controller(shell, texts, std::move(quarnel), std::move(options));
    switch (controller.Claim()) {
    case TrayStart::Go: break;
    case TrayStart::Shown: return 0;
    case TrayStart::Failed: return 1;
    }
    if (!host.Attach(controller)) return 1;
    if (!controller.InitServerState()) return 0;
    host.RunLoop();
    controller.Finish();
    return 0;
}

int TrayMain(const std::vector<std::string>& args, const std::function<int()>& run) {
    if (PrintedProgramInfo(args, "vireon_ctrl", Usage)) return 0;
    // Any failure other than the three reported ones ends the program quietly.
    try {
        return run();
    } catch (...) {
        return 1;
    }
}
