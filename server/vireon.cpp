// vireon: the console HTTP server. Finds its configuration file, starts
// listening on the configured address and port, prints the URLs that reach it
// and serves until Ctrl+W (character 23) is read from standard input. A
// configuration it cannot follow or a port it cannot listen on ends it at
// once, with one line that says why and a non-zero exit code.

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "common/ConfigKeys.h"
#include "common/Exceptions.h"
#include "common/ProgramInfo.h"
#include "common/SignInCode.h"
#include "common/vireon_util.h"
#include "platform/AsciiText.h"
#include "platform/Console.h"
#include "platform/HiddenInput.h"
#include "platform/HostName.h"
#include "platform/InterfaceAddresses.h"
#include "platform/OwnerOnly.h"
#include "platform/Process.h"
#include "server/access/DeviceStore.h"
#include "server/access/FileLinkSignature.h"
#include "server/access/SharedFolders.h"
#include "server/files/FolderListHandler.h"
#include "server/files/ZipHandler.h"
#include "server/files/downloadHandler.h"
#include "server/files/fileRequestHandler.h"
#include "server/files/thumbnailHandler.h"
#include "server/net/PeerFilter.h"
#include "server/net/udebug.h"
#include "server/routing/AccessGate.h"
#include "server/routing/ServerUrls.h"
#include "server/routing/StoredPassword.h"
#include "server/routing/httpsrv.h"
#include "server/search/quarnelRequestHandler.h"

namespace {

constexpr int StopCharacter = 23;  // Ctrl+W
constexpr int ExitCannotStart = 1;
// The console's sign-in link is read when the user gets to it, which may be
// long after the start; it still lets one browser in, once.
constexpr std::int64_t ConsoleLinkLifetime = 7 * 24 * 3600;

// Where and for whom the server listens.
struct ServerSettings {
    std::string Address;  // empty: every IPv4 interface
    int Port = ConfigKeys::Port.Default;
    TPeerFilter Peers;
    TAccessMode Access = TAccessMode::Paired;
    std::string Key;  // the server key
};
// The settings, or the line that says why the server cannot start.
using ServerSettingsOrError = std::variant<ServerSettings, std::string>;

std::string Usage() {
    return "usage: vireon [-config PATH]\n"
           "       vireon -setpassword [-config PATH]\n"
           "       vireon --help | --version\n"
           "\n"
           "Lets a web browser search this computer's files through Quarnel, download\n"
           "them and use the pages of webroot/ beside the program, over HTTP on the port\n"
           "of the configuration file (default " +
           std::to_string(ConfigKeys::Port.Default) +
           "). At start it prints the URLs to\n"
           "open, on this computer and from a phone or another computer on the same\n"
           "network. Type Ctrl+W, then Enter, to stop.\n"
           "\n"
           "  -config PATH   configuration file (default: Vireon/config.ini in your\n"
           "                 configuration folder)\n"
           "  -setpassword   asks for a password and stores its salted hash in the\n"
           "                 configuration file; the server then asks every browser\n"
           "                 for it\n";
}

// The path after the first argument that is "-config" in any letter case.
// Linux file names keep their case, so the path itself is used as given.
std::string ConfigPathFromArguments(const std::vector<std::string>& args, std::string path) {
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (platform::SameAsciiText(args[i], "-config")) {
            if (i + 1 < args.size()) path = args[i + 1];
            break;
        }
    }
    return path;
}

// "ClassName: message", the one line by which the program reports an error.
std::string ErrorLine(const std::exception& e) {
    const auto* typed = dynamic_cast<const Exception*>(&e);
    return std::string(typed ? typed->ClassName() : "Exception") + ": " + e.what();
}

// [server] maxconnections and maxconnectionsperpeer; a value below 1 gives
// the default, since the caps are what keep the server's descriptors bounded.
int MaxConnectionsFrom(const ConfigFile& config) {
    const int cap = config.ReadInt(ConfigKeys::MaxConnections);
    return cap < 1 ? TSynTcpServer::DefaultMaxConnections() : cap;
}

int MaxConnectionsPerPeerFrom(const ConfigFile& config) {
    static_assert(ConfigKeys::MaxConnectionsPerPeer.Default == TSynTcpServer::DefaultMaxConnectionsPerPeer);
    const int cap = config.ReadInt(ConfigKeys::MaxConnectionsPerPeer);
    return cap < 1 ? TSynTcpServer::DefaultMaxConnectionsPerPeer : cap;
}

// [server] thumbnailcachemb; 0 or less keeps no thumbnails on disk (each is
// made anew).
std::shared_ptr<TThumbnailCache> ThumbnailCacheFrom(const ConfigFile& config) {
    static_assert(std::int64_t{ConfigKeys::ThumbnailCacheMB.Default} << 20 == TThumbnailCache::DefaultMaxBytes);
    const std::int64_t megabytes = config.ReadInt(ConfigKeys::ThumbnailCacheMB);
    if (megabytes <= 0) return nullptr;
    return std::make_shared<TThumbnailCache>(TThumbnailCache::DefaultFolder(), megabytes << 20);
}

void PrintLine(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

std::vector<std::string> SharedFolderList(const ConfigFile& config) {
    return TSharedFolders::Read(&config).Folders();
}

std::string ListenPlace(const std::string& address, const std::string& port) {
    return address.empty() ? "port " + port : address + " port " + port;
}

// A missing or empty key keeps the default; anything that is not a port is
// refused instead of being wrapped or replaced by one the user did not name.
std::variant<int, std::string> ReadPort(const ConfigFile& config) {
    const std::string text = config.ReadText(ConfigKeys::Port);
    if (text.empty()) return ConfigKeys::Port.Default;
    const std::optional<std::int32_t> port = ParseConfigInt(text);
    if (!port || *port < 1 || *port > 65535)
        return "Cannot listen on port " + text + ": [server] port must be a number from 1 to 65535";
    return static_cast<int>(*port);
}

std::optional<std::string> AddressError(const std::string& address) {
    if (address.empty() || ParseIPv4Address(address)) return std::nullopt;
    return "Cannot listen on " + address + ": [server] address must be an IPv4 address such as 127.0.0.1";
}

// Without the key: the local networks. A list that is partly misread would
// open or close more than it says, so an entry that does not parse stops the
// start.
std::variant<TPeerFilter, std::string> ReadPeerFilter(const ConfigFile& config) {
    const std::vector<std::string> entries = config.ReadFolderList(ConfigKeys::Allow);
    if (entries.empty()) return TPeerFilter::Default();
    std::string badEntry;
    if (auto filter = TPeerFilter::Parse(entries, badEntry)) return std::move(*filter);
    return "Cannot start: [server] allow holds \"" + badEntry +
           "\", which is no address or network (such as 192.168.0.0/16)";
}

// A hash that cannot be read would lock everyone out, or else let everyone
// in; neither is what the user asked for.
std::optional<std::string> PasswordHashError(const ConfigFile& config) {
    const std::string text = config.ReadText(ConfigKeys::PasswordHash);
    if (text.empty() || ParseStoredPassword(text)) return std::nullopt;
    return "Cannot start: [server] passwordhash is no password hash; set it again with vireon -setpassword";
}

// Who is let in. A value the server does not know could open more than the
// user meant, so it stops the start.
std::variant<TAccessMode, std::string> ReadAccessMode(const ConfigFile& config) {
    const std::string text = config.ReadText(ConfigKeys::Access);
    if (auto mode = ParseAccessMode(text)) {
        if (*mode == TAccessMode::Password && config.ReadText(ConfigKeys::PasswordHash).empty())
            return std::string(
                "Cannot start: [server] access=password lets in by the password, and none is set; "
                "set one with vireon -setpassword");
        return *mode;
    }
    return "Cannot start: [server] access holds \"" + text + "\"; it must be paired, password or open";
}

// The hash lets anyone who reads it guess the password at their own pace:
// the file that holds it is its owner's alone.
void KeepPasswordFilePrivate(const ConfigFile& config) {
    if (config.ReadText(ConfigKeys::PasswordHash).empty() || !platform::OthersMayUseFile(config.Path())) return;
    if (platform::RestrictToOwner(config.Path()))
        PrintLine("Made " + config.Path() + " readable by its owner only: it holds the password's hash.");
    else
        PrintLine("Warning: others may read " + config.Path() + ", which holds the password's hash.");
}

ServerSettingsOrError ReadServerSettings(const ConfigFile& config) {
    ServerSettings settings;
    auto port = ReadPort(config);
    if (auto* error = std::get_if<std::string>(&port)) return *error;
    settings.Port = std::get<int>(port);
    settings.Address = config.ReadText(ConfigKeys::Address);
    if (auto error = AddressError(settings.Address)) return *error;
    auto peers = ReadPeerFilter(config);
    if (auto* error = std::get_if<std::string>(&peers)) return *error;
    settings.Peers = std::move(std::get<TPeerFilter>(peers));
    if (auto error = PasswordHashError(config)) return *error;
    auto access = ReadAccessMode(config);
    if (auto* error = std::get_if<std::string>(&access)) return *error;
    settings.Access = std::get<TAccessMode>(access);
    const std::string keyPath = ServerKeyPath(config.Path());
    const std::optional<std::string> key = LoadOrCreateServerKey(keyPath);
    if (!key) return "Cannot start: the server key " + keyPath + " cannot be read or made (remove a damaged one)";
    settings.Key = *key;
    KeepPasswordFilePrivate(config);
    return settings;
}

bool HasSetPasswordOption(const std::vector<std::string>& args) {
    for (std::size_t i = 1; i < args.size(); ++i)
        if (platform::SameAsciiText(args[i], "-setpassword") || platform::SameAsciiText(args[i], "--setpassword"))
            return true;
    return false;
}

// The password typed twice; nullopt with the reason in `problem` when there
// is none.
std::optional<std::string> AskNewPassword(std::string& problem) {
    platform::WriteStandardOutput("New password: ");
    std::optional<std::string> first = platform::ReadHiddenLine();
    if (!first || first->empty()) {
        problem = "No password was entered; nothing was changed.";
        return std::nullopt;
    }
    platform::WriteStandardOutput("The same once more: ");
    const std::optional<std::string> second = platform::ReadHiddenLine();
    if (!second || !ConstantTimeEqual(*first, *second)) {
        problem = "The passwords differ; nothing was changed.";
        return std::nullopt;
    }
    return first;
}

// vireon -setpassword: stores the hash of a new password as [server]
// passwordhash of the file the server reads. Returns the exit code.
int SetPassword(const ConfigFile& config) {
    std::string problem;
    const std::optional<std::string> password = AskNewPassword(problem);
    if (!password) {
        PrintLine(problem);
        return ExitCannotStart;
    }
    const std::optional<std::string> hash = HashPassword(*password);
    if (!hash) {
        PrintLine("The password cannot be hashed: the system's cryptography failed; nothing was changed.");
        return ExitCannotStart;
    }
    // Restricted before the hash goes in, when the file exists: a
    // replacement keeps the file's permissions.
    platform::RestrictToOwner(config.Path());
    if (!config.WriteText(ConfigKeys::PasswordHash, *hash)) {
        PrintLine("Cannot write " + config.Path() + " (does its folder exist?); nothing was changed.");
        return ExitCannotStart;
    }
    if (!platform::RestrictToOwner(config.Path()))
        PrintLine("Warning: " + config.Path() + " could not be made readable by its owner only.");
    PrintLine("The password is set in " + config.Path() + "; the server asks for it from the next request on.");
    return 0;
}

std::string JoinedFolders(const std::vector<std::string>& folders) {
    std::string text;
    for (const std::string& folder : folders) text += (text.empty() ? "" : ", ") + folder;
    return text.empty() ? "none" : text;
}

// What the server exposes and to whom: printed at start.
void PrintExposure(const ServerSettings& settings, const ConfigFile& config, const TAccessGate& gate) {
    PrintLine("Shared folders: " + JoinedFolders(SharedFolderList(config)));
    const char* who = settings.Access == TAccessMode::Paired     ? "devices you let in"
                      : settings.Access == TAccessMode::Password ? "whoever gives the password"
                                                                 : "every device [server] allow admits";
    PrintLine("Access: " + AccessModeName(settings.Access) + " (" + who + "); password " +
              (gate.HasPassword() ? "set" : "not set"));
    if (settings.Access == TAccessMode::Open && !gate.HasPassword())
        PrintLine("Warning: access=open: anyone on your network can search and download your shared folders.");
}

// Where a browser finds the server, and how it stops: printed once it listens.
// The link for this computer lets its browser in once.
void PrintWelcome(const ServerSettings& settings, const TAccessGate& gate) {
    const TServerUrls urls = ServerUrls(settings.Address, settings.Port, platform::IPv4Interfaces());
    const std::optional<std::string> code = gate.MintCode(TSignInPurpose::ThisComputer, ConsoleLinkLifetime);
    if (!urls.ThisComputer.empty())
        PrintLine("On this computer: " + urls.ThisComputer + (code ? "welcome?code=" + *code : std::string()));
    for (const std::string& url : urls.Network) PrintLine("On the network:   " + url);
    if (settings.Access == TAccessMode::Paired)
        PrintLine("To let a phone in, use \"Open on your phone\" on this computer's page.");
    PrintLine("To stop the server, type Ctrl+W, then Enter.");
}

std::unique_ptr<TAccessGate> MakeAccessGate(const ServerSettings& settings, const ConfigFile& config) {
    auto devices = std::make_unique<TDeviceStore>(std::string(platform::PathFolder(config.Path())) + "devices.txt");
    if (auto problem = devices->Load()) PrintLine(*problem);
    TAccessGateSettings gate;
    gate.Mode = settings.Access;
    gate.Key = settings.Key;
    gate.Port = settings.Port;
    gate.PhoneUrls = [address = settings.Address, port = settings.Port] {
        return ServerUrls(address, port, platform::IPv4Interfaces());
    };
    gate.SharedFolders = [config] { return SharedFolderList(config); };
    return std::make_unique<TAccessGate>(std::move(gate), std::move(devices), std::make_unique<TBasicAuth>([config] {
                                             return config.ReadText(ConfigKeys::PasswordHash);
                                         }));
}

// Reads the console until the stop character. Input that has ended for good
// leaves the server serving until the process is ended from outside.
void ConsoleLoop(platform::ConsoleInput& console) {
    for (;;) {
        int c = console.ReadChar();
        if (c == StopCharacter || c == platform::ConsoleInput::Stopped) return;
        if (c == platform::ConsoleInput::ReadError) throw EInOutError("Standard input cannot be read");
        if (c == platform::ConsoleInput::EndOfInput && !console.WaitForMoreInput()) return;
    }
}

// Builds the server in its routing order, listens and serves until the stop
// character. Returns the line that says why it could not listen, if so.
std::optional<std::string> Serve(platform::ConsoleInput& console, const ConfigFile& config, ServerSettings settings) {
    auto download = std::make_shared<TDownloadHandler>();
    auto files = std::make_shared<TFileRequestHandler>();
    auto search = std::make_shared<TQuarnelRequestHandler>();
    search->SetIniFile(config);
    search->SetLinkSigner(
        [key = settings.Key](std::string_view path) { return FileLinkSignatureQuery(key, path, UnixNow()); });
    download->SetIniFile(config);
    auto list = std::make_shared<TFolderListHandler>();
    list->SetIniFile(config);
    auto zip = std::make_shared<TZipHandler>();
    zip->SetIniFile(config);
    auto thumbs = std::make_shared<TThumbnailHandler>(ThumbnailCacheFrom(config));
    thumbs->SetIniFile(config);
    auto server = std::make_unique<THttpServer>();
    // The order is the routing: downloads, folder lists, archives,
    // thumbnails, searches, then the static files, which take every request
    // that reaches them.
    server->RegisterHandler(std::move(download));
    server->RegisterHandler(std::move(list));
    server->RegisterHandler(std::move(zip));
    server->RegisterHandler(std::move(thumbs));
    server->RegisterHandler(std::move(search));
    server->RegisterHandler(std::move(files));
    server->SetHostCheck(
        THostCheck(platform::HostName(), [config] { return config.ReadFolderList(ConfigKeys::AllowedHosts); }));
    server->SetPeerFilter(std::move(settings.Peers));
    auto gate = MakeAccessGate(settings, config);
    const TAccessGate& access = *gate;
    server->SetAccessGate(std::move(gate));
    server->SetLocalAddress(settings.Address);
    server->SetPort(std::to_string(settings.Port));
    server->SetMaxConnections(MaxConnectionsFrom(config));
    server->SetMaxConnectionsPerPeer(MaxConnectionsPerPeerFrom(config));
    server->SetActive(true);
    if (!server->Active())
        return "Cannot listen on " + ListenPlace(settings.Address, server->Port()) + ": " + server->ListenError();
    PrintExposure(settings, config, access);
    PrintWelcome(settings, access);
    ConsoleLoop(console);
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
    platform::IgnoreBrokenPipe();
    std::vector<std::string> args(argv, argv + argc);
    if (PrintedProgramInfo(args, "vireon", Usage())) return 0;
    std::string error;
    int exitCode = 0;
    try {
        if (HasSetPasswordOption(args))
            return SetPassword(ConfigFile(ConfigPathFromArguments(args, DefaultConfigPath())));
        platform::ConsoleInput console;  // first, while no other file is open
        ConfigFile config(ConfigPathFromArguments(args, DefaultConfigPath()));
        ServerSettingsOrError read = ReadServerSettings(config);
        std::optional<std::string> refusal;
        if (auto* settings = std::get_if<ServerSettings>(&read))
            refusal = Serve(console, config, std::move(*settings));
        else
            refusal = std::get<std::string>(read);
        // Serve has stopped listening and every connection before an error is printed.
        if (refusal) {
            error = *refusal;
            exitCode = ExitCannotStart;
        }
    } catch (const std::exception& e) {
        error = ErrorLine(e);
    }
    if (!error.empty()) PrintLine(error);
    return exitCode;
}
