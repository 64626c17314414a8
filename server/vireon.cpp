// vireon: the console HTTP server. Finds its configuration file, starts
// listening on the configured port and serves until Ctrl+W (character 23) is
// read from standard input.

#include <cstdio>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "common/Exceptions.h"
#include "common/vireon_util.h"
#include "platform/AsciiText.h"
#include "platform/Console.h"
#include "platform/HostName.h"
#include "server/files/downloadHandler.h"
#include "server/files/fileRequestHandler.h"
#include "server/net/udebug.h"
#include "server/routing/httpsrv.h"
#include "server/search/quarnelRequestHandler.h"

namespace {

constexpr int kStopCharacter = 23;  // Ctrl+W
constexpr int kDefaultPort = 20800;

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

// [server] maxconnections; a value below 1 gives the default, since the cap
// is what keeps the server's threads and descriptors bounded.
int MaxConnectionsFrom(const ConfigFile& config) {
    const int cap = config.ReadInt("server", "maxconnections", TSynTcpServer::DefaultMaxConnections);
    return cap < 1 ? TSynTcpServer::DefaultMaxConnections : cap;
}

void PrintLine(const std::string& text) {
    std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Reads the console until the stop character. Input that has ended for good
// leaves the server serving until the process is ended from outside.
void ConsoleLoop(platform::ConsoleInput& console) {
    for (;;) {
        int c = console.ReadChar();
        if (c == kStopCharacter || c == platform::ConsoleInput::Stopped) return;
        if (c == platform::ConsoleInput::ReadError) throw EInOutError("Standard input cannot be read");
        if (c == platform::ConsoleInput::EndOfInput && !console.WaitForMoreInput()) return;
    }
}

}  // namespace

int main(int argc, char** argv) {
    platform::IgnoreBrokenPipe();
    std::vector<std::string> args(argv, argv + argc);
    std::string error;
    try {
        platform::ConsoleInput console;  // first, while no other file is open
        ConfigFile config(ConfigPathFromArguments(args, DefaultConfigPath()));
        auto download = std::make_shared<TDownloadHandler>();
        auto files = std::make_shared<TFileRequestHandler>();
        auto search = std::make_shared<TQuarnelRequestHandler>();
        search->SetIniFile(config);
        download->SetIniFile(config);
        auto server = std::make_unique<THTTPServer>();
        try {
            // The order is the routing: downloads, then searches, then the
            // static files, which take every request that reaches them.
            server->RegisterHandler(std::move(download));
            server->RegisterHandler(std::move(search));
            server->RegisterHandler(std::move(files));
            server->SetHostCheck(
                THostCheck(platform::HostName(), [config] { return config.ReadFolderList("server", "allowedhosts"); }));
            server->SetPort(std::to_string(config.ReadInt("server", "port", kDefaultPort)));
            server->SetMaxConnections(MaxConnectionsFrom(config));
            server->SetActive(true);
            ConsoleLoop(console);
        } catch (const std::exception& e) {
            error = ErrorLine(e);
        }
        server.reset();  // stops listening and every connection before the error is printed
    } catch (const std::exception& e) {
        error = ErrorLine(e);
    }
    if (!error.empty()) PrintLine(error);
    return 0;
}
