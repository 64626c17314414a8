// The vireon program as a user runs it: real processes, real configuration
// files in temporary folders, a real terminal (tmux) for Ctrl+W.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/server/net/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string VireonProgram = std::string(VIREON_BIN_DIR) + "/vireon";

struct TempDir {
    fs::path path;
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "vireon-entry-XXXXXX").string();
        path = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

void WriteFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

using testsupport::Accepts;
using testsupport::FreePort;
using testsupport::PrivateNetwork;

bool WaitUntilAccepts(int port, std::chrono::seconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (Accepts(port)) return true;
        std::this_thread::sleep_for(50ms);
    }
    return false;
}

// A vireon process whose standard input is a pipe held open (or /dev/null) and
// whose output goes to a file; killed by its pid when the test ends.
class Server {
public:
    enum class Input { Pipe, AtEnd, Closed };
    Server(const std::vector<std::string>& args, const fs::path& configHome, const fs::path& out,
           Input input = Input::Pipe) {
        int in[2];
        if (pipe(in) != 0) throw std::runtime_error("pipe");
        pid_ = fork();
        if (pid_ == 0) {
            if (input == Input::AtEnd) {
                int null = open("/dev/null", O_RDONLY);
                dup2(null, 0);
            } else {
                dup2(in[0], 0);
            }
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(o, 1);
            dup2(o, 2);
            close(in[0]);
            close(in[1]);
            if (input == Input::Closed) close(0);
            setenv("XDG_CONFIG_HOME", configHome.c_str(), 1);
            std::vector<char*> argv{const_cast<char*>(VireonProgram.c_str())};
            for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VireonProgram.c_str(), argv.data());
            _exit(127);
        }
        close(in[0]);
        stdin_ = in[1];
    }
    ~Server() {
        if (pid_ > 0 && !exited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (stdin_ >= 0) close(stdin_);
    }
    void Type(const std::string& text) { ASSERT_EQ(write(stdin_, text.data(), text.size()), ssize_t(text.size())); }
    // Waits for the process to end; returns its exit code, or -1 when it did not end in time.
    int WaitExit(std::chrono::seconds limit = 20s) {
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            int status = 0;
            if (waitpid(pid_, &status, WNOHANG) == pid_) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(20ms);
        }
        return -1;
    }
    bool Running() {
        int status = 0;
        return waitpid(pid_, &status, WNOHANG) == 0;
    }
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    bool exited_ = false;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

// Whether the process has a file whose name holds `name` mapped.
bool MapsLibrary(pid_t pid, const std::string& name) {
    return ReadAll("/proc/" + std::to_string(pid) + "/maps").find(name) != std::string::npos;
}

}  // namespace

TEST(VireonEntry, ConfigOptionChoosesTheFileAndCtrlWStops) {
    TempDir home;
    int port = FreePort();
    WriteFile(home.path / "mine.ini", "[server]\nport=" + std::to_string(port) + "\n");
    // The default file names another port: it must not be the one used.
    WriteFile(home.path / "Vireon/config.ini", "[server]\nport=" + std::to_string(FreePort()) + "\n");
    for (auto args : std::vector<std::vector<std::string>>{
             {"-config", (home.path / "mine.ini").string()},
             {"extra", "-CONFIG", (home.path / "mine.ini").string()},
             {"-config", (home.path / "mine.ini").string(), "-config", (home.path / "Vireon/config.ini").string()},
         }) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        Server server(args, home.path, home.path / "out.txt");
        ASSERT_TRUE(WaitUntilAccepts(port));
        server.Type("hello");  // ordinary characters mean nothing
        std::this_thread::sleep_for(100ms);
        EXPECT_TRUE(server.Running());
        server.Type(
            "ab\x17"
            "cd\n");  // stops once the Ctrl+W has been read
        EXPECT_EQ(server.WaitExit(), 0);
        EXPECT_FALSE(Accepts(port));
    }
}

TEST(VireonEntry, DefaultFileWhenConfigIsLastOrJoined) {
    TempDir home;
    int port = FreePort();
    WriteFile(home.path / "Vireon/config.ini", "[Server]\n Port = " + std::to_string(port) + "\n");
    for (auto args :
         std::vector<std::vector<std::string>>{{}, {"-config"}, {"-config=" + (home.path / "nothing.ini").string()}}) {
        Server server(args, home.path, home.path / "out.txt");
        EXPECT_TRUE(WaitUntilAccepts(port));
        server.Type("\x17\n");
        EXPECT_EQ(server.WaitExit(), 0);
    }
}

// Fixed ports: these cases are about which port a given value names.
TEST(VireonEntry, PortValues) {
    const PrivateNetwork network;
    if (const std::string why = network.WhyPortsAreNotFree({8080, 20800}); !why.empty()) GTEST_SKIP() << why;
    TempDir home;
    struct Case {
        std::string value;
        int port;
    } cases[] = {
        {"0x1F90", 8080}, {"", 20800},  // an empty value is no value
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.value);
        ASSERT_FALSE(Accepts(c.port)) << "port " << c.port << " is busy on this machine";
        WriteFile(home.path / "c.ini", "[server]\nport=" + c.value + "\n");
        Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt");
        EXPECT_TRUE(WaitUntilAccepts(c.port));
        server.Type("\x17\n");
        EXPECT_EQ(server.WaitExit(), 0);
    }
    // No configuration file at all: the default port.
    ASSERT_FALSE(Accepts(20800));
    Server server({}, home.path / "empty", home.path / "out.txt");
    EXPECT_TRUE(WaitUntilAccepts(20800));
    EXPECT_TRUE(fs::is_directory(home.path / "empty")) << "the configuration folder is created";
    // The Vireon folder holds the server key; no configuration file is written.
    EXPECT_TRUE(fs::exists(home.path / "empty/Vireon/server.key"));
    EXPECT_FALSE(fs::exists(home.path / "empty/Vireon/config.ini"));
    server.Type("\x17\n");
    EXPECT_EQ(server.WaitExit(), 0);
}

TEST(VireonEntry, BadConfigurationPathsGiveDefaults) {
    const PrivateNetwork network;
    if (const std::string why = network.WhyPortsAreNotFree({20800}); !why.empty()) GTEST_SKIP() << why;
    TempDir home;
    WriteFile(home.path / "binary.ini", std::string("\0\xff\xfe[server]\0port=1\n\x01", 20));
    fs::create_directories(home.path / "dir.ini");
    for (auto path : {home.path / "binary.ini", home.path / "dir.ini", home.path / "missing.ini"}) {
        SCOPED_TRACE(path);
        ASSERT_FALSE(Accepts(20800));
        Server server({"-config", path.string()}, home.path, home.path / "out.txt");
        EXPECT_TRUE(WaitUntilAccepts(20800));
        server.Type("\x17\n");
        EXPECT_EQ(server.WaitExit(), 0);
    }
}

// A start the server cannot make ends it at once: one line that says why, a
// non-zero exit code, and no port left open.
TEST(VireonEntry, SettingsItCannotFollowEndTheStart) {
    TempDir home;
    const int port = FreePort();
    // A port another program listens on, on every interface.
    const int holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(holder, 1), 0);
    socklen_t length = sizeof any;
    getsockname(holder, reinterpret_cast<sockaddr*>(&any), &length);
    const std::string held = std::to_string(ntohs(any.sin_port));
    const std::string p = std::to_string(port);
    struct Case {
        std::string server;
        std::string line;
    } cases[] = {
        {"port=" + held, "Cannot listen on port " + held + ": address already in use"},
        {"port=0", "Cannot listen on port 0: [server] port must be a number from 1 to 65535"},
        {"port=99999", "Cannot listen on port 99999: [server] port must be a number from 1 to 65535"},
        {"port=65536", "Cannot listen on port 65536: [server] port must be a number from 1 to 65535"},
        {"port=-80", "Cannot listen on port -80: [server] port must be a number from 1 to 65535"},
        {"port=abc", "Cannot listen on port abc: [server] port must be a number from 1 to 65535"},
        {"port=8080abc", "Cannot listen on port 8080abc: [server] port must be a number from 1 to 65535"},
        {"port=" + p + "\naddress=localhost",
         "Cannot listen on localhost: [server] address must be an IPv4 address such as 127.0.0.1"},
        {"port=" + p + "\naddress=192.0.2.1",
         "Cannot listen on 192.0.2.1 port " + p + ": cannot assign requested address"},
        {"port=" + p + "\nallow=127.0.0.1, 10.0.0.0/33",
         "Cannot start: [server] allow holds \"10.0.0.0/33\", which is no address or network (such as 192.168.0.0/16)"},
        {"port=" + p + "\nallow=127.0.0.1;localhost",
         "Cannot start: [server] allow holds \"localhost\", which is no address or network (such as 192.168.0.0/16)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.server);
        WriteFile(home.path / "c.ini", "[server]\n" + c.server + "\n");
        Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt");
        EXPECT_EQ(server.WaitExit(), 1);
        const std::string out = ReadAll(home.path / "out.txt");
        EXPECT_NE(out.find(c.line + "\n"), std::string::npos) << out;
        EXPECT_EQ(out.find("Done."), std::string::npos) << out;
        EXPECT_FALSE(Accepts(port));
    }
    close(holder);
}

TEST(VireonEntry, AddressNamesTheInterface) {
    TempDir home;
    const int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\naddress=127.0.0.1\n");
    Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt");
    ASSERT_TRUE(WaitUntilAccepts(port));
    // 127.0.0.2 is this machine too, but another address than the one named.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in other{};
    other.sin_family = AF_INET;
    other.sin_port = htons(static_cast<uint16_t>(port));
    other.sin_addr.s_addr = htonl(0x7f000002);
    EXPECT_NE(connect(s, reinterpret_cast<sockaddr*>(&other), sizeof other), 0);
    close(s);
    server.Type("\x17\n");
    EXPECT_EQ(server.WaitExit(), 0);
}

// Whether a connection to the address and port is accepted.
bool ConnectsTo(const std::string& address, int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, address.c_str(), &a.sin_addr);
    const bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(s);
    return ok;
}

// The start's output without what changes from run to run and machine to
// machine: the one-time code of the sign-in link, the shared folders (the
// user's own), the access lines and the hint on pairing a phone.
std::string UrlLines(const std::string& out) {
    std::string kept;
    std::size_t start = 0;
    for (std::size_t end; (end = out.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = out.substr(start, end - start + 1);
        if (line.starts_with("Shared folders: ") || line.starts_with("Access: ") ||
            line.starts_with("To let a phone in"))
            continue;
        if (const std::size_t code = line.find("welcome?code="); code != std::string::npos)
            line.erase(code, line.size() - 1 - code);
        kept += line;
    }
    return kept;
}

// Once it listens, the server names the URLs that reach it, on this computer
// and from the network, and how it stops. In a network namespace of the
// test's own the machine has loopback and one other address, so the lines are
// known exactly, and each printed URL is tried.
TEST(VireonEntry, NamesTheUrlsThatReachItAndHowItStops) {
    PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    const std::string lanAddress = "198.18.0.7";
    ASSERT_TRUE(network.AddAddress(lanAddress));
    TempDir home;
    const int port = FreePort();
    const std::string p = std::to_string(port);
    const std::string thisComputer = "On this computer: http://localhost:" + p + "/\n";
    const std::string fromNetwork = "On the network:   http://" + lanAddress + ":" + p + "/\n";
    struct Case {
        std::string address;  // [server] address
        std::string urls;
        std::string loopback;  // the address that reaches it on this computer, if any
        bool fromNetwork;
    } cases[] = {
        {"", thisComputer + fromNetwork, "127.0.0.1", true},
        {"0.0.0.0", thisComputer + fromNetwork, "127.0.0.1", true},
        {"127.0.0.1", thisComputer, "127.0.0.1", false},
        // localhost would not reach another loopback address.
        {"127.0.0.9", "On this computer: http://127.0.0.9:" + p + "/\n", "127.0.0.9", false},
        {lanAddress, fromNetwork, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("address=" + c.address);
        WriteFile(home.path / "c.ini", "[server]\nport=" + p + "\naddress=" + c.address + "\n");
        // A file of its own, so that the last server's lines are not taken for its.
        const fs::path out = home.path / ("out-" + c.address + ".txt");
        Server server({"-config", (home.path / "c.ini").string()}, home.path, out);
        const std::string stop = "To stop the server, type Ctrl+W, then Enter.\n";
        auto end = std::chrono::steady_clock::now() + 20s;
        while (ReadAll(out).find(stop) == std::string::npos && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(20ms);
        EXPECT_EQ(UrlLines(ReadAll(out)), "Starting http server on port " + p + "\nDone.\n" + c.urls + stop);
        if (!c.loopback.empty()) {
            EXPECT_TRUE(ConnectsTo(c.loopback, port));
        }
        EXPECT_EQ(ConnectsTo(lanAddress, port), c.fromNetwork);
        server.Type("\x17\n");
        EXPECT_EQ(server.WaitExit(), 0);
    }
}

// A peer outside [server] allow is closed before anything is read, and logged
// once.
TEST(VireonEntry, PeersOutsideAllowAreClosedAtOnce) {
    TempDir home;
    const int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\nallow=10.0.0.0/8 fd00::/8\n");
    Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt");
    ASSERT_TRUE(WaitUntilAccepts(port));
    for (int i = 0; i < 2; ++i) {
        const int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        (void)!send(s, request.data(), request.size(), MSG_NOSIGNAL);
        char answer[64];
        EXPECT_LE(recv(s, answer, sizeof answer, 0), 0) << "no answer, only the close";
        close(s);
    }
    server.Type("\x17\n");
    EXPECT_EQ(server.WaitExit(), 0);
    const std::string out = ReadAll(home.path / "out.txt");
    const std::string line = "Refused connections from 127.0.0.1: not in [server] allow\n";
    const std::size_t first = out.find(line);
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_EQ(out.find(line, first + 1), std::string::npos) << "logged once\n" << out;
    EXPECT_EQ(out.find("GET /"), std::string::npos) << "no request is read\n" << out;
}

// The status code of one GET / on a fresh connection to the port.
int StatusOfGet(int port, const std::string& extraHeaders = "") {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(s);
        return -1;
    }
    const std::string request = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + extraHeaders + "\r\n";
    (void)!send(s, request.data(), request.size(), MSG_NOSIGNAL);
    char head[13] = {};
    std::size_t got = 0;
    while (got < 12) {
        const ssize_t n = recv(s, head + got, 12 - got, 0);
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    close(s);
    return got == 12 ? std::atoi(head + 9) : -1;
}

TEST(VireonEntry, SetPasswordStoresOnlyAHashThatTheServerThenAsksFor) {
    TempDir home;
    const int port = FreePort();
    const fs::path ini = home.path / "c.ini";
    WriteFile(ini, "[server]\nport=" + std::to_string(port) + "\n");
    const auto modeOf = [&] { return fs::status(ini).permissions() & fs::perms::mask; };
    fs::permissions(ini, fs::perms(0644));
    {
        Server set({"--SetPassword", "-config", ini.string()}, home.path, home.path / "set.txt");
        set.Type("Tr0ub4dor &3\nTr0ub4dor &3\n");
        EXPECT_EQ(set.WaitExit(60s), 0) << ReadAll(home.path / "set.txt");
    }
    EXPECT_EQ(modeOf(), fs::perms(0600)) << "the file with the hash is its owner's alone";
    const std::string file = ReadAll(ini);
    EXPECT_NE(file.find("passwordhash=pbkdf2-sha256$600000$"), std::string::npos) << file;
    EXPECT_NE(file.find("port=" + std::to_string(port)), std::string::npos) << "the other keys stay\n" << file;
    EXPECT_EQ(file.find("Tr0ub4dor"), std::string::npos) << file;
    EXPECT_EQ(ReadAll(home.path / "set.txt").find("Tr0ub4dor"), std::string::npos);

    // Two different entries change nothing.
    {
        Server set({"-setpassword", "-config", ini.string()}, home.path, home.path / "set.txt");
        set.Type("one\ntwo\n");
        EXPECT_EQ(set.WaitExit(60s), 1);
        EXPECT_NE(ReadAll(home.path / "set.txt").find("The passwords differ; nothing was changed.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadAll(ini), file);

    // Opened to others later: the server takes that back at its start, and says so.
    fs::permissions(ini, fs::perms(0644));
    Server server({"-config", ini.string()}, home.path, home.path / "out.txt");
    ASSERT_TRUE(WaitUntilAccepts(port));
    EXPECT_EQ(modeOf(), fs::perms(0600));
    EXPECT_EQ(StatusOfGet(port), 401);
    // The cryptography library is loaded by the first password to check, not
    // before: a server that never checks one does not hold its pages.
    EXPECT_FALSE(MapsLibrary(server.Pid(), "libcrypto"));
    // "user:Tr0ub4dor &3" in Base64.
    EXPECT_EQ(StatusOfGet(port, "Authorization: Basic dXNlcjpUcjB1YjRkb3IgJjM=\r\n"), 200);
    EXPECT_TRUE(MapsLibrary(server.Pid(), "libcrypto"));
    server.Type("\x17\n");
    EXPECT_EQ(server.WaitExit(), 0);
    const std::string out = ReadAll(home.path / "out.txt");
    EXPECT_EQ(out.find("dXNlcjpUcjB1YjRkb3IgJjM="), std::string::npos) << out;
    EXPECT_NE(out.find("Made " + ini.string() + " readable by its owner only: it holds the password's hash.\n"),
              std::string::npos)
        << out;
}

// In a real terminal the password is not shown, and the terminal's settings
// are back once the program has ended.
TEST(VireonEntry, SetPasswordInATerminalShowsNothing) {
    if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux missing";
    TempDir home;
    const fs::path ini = home.path / "c.ini";
    WriteFile(ini, "[server]\n");
    const std::string sock = (home.path / "tmux.sock").string();
    const std::string tmux = "tmux -S '" + sock + "' -f /dev/null ";
    const std::string script = (home.path / "run.sh").string();
    WriteFile(script, "stty -a > '" + (home.path / "before.txt").string() + "'\n'" + VireonProgram +
                          "' -setpassword -config '" + ini.string() + "'\necho $? > '" +
                          (home.path / "status.txt").string() + "'\nstty -a > '" + (home.path / "after.txt").string() +
                          "'\nsleep 60\n");
    ASSERT_EQ(system((tmux + "new-session -d -x 120 -y 30 'sh " + script + "'").c_str()), 0);
    struct Kill {
        std::string cmd;
        ~Kill() { (void)!system(cmd.c_str()); }
    } killer{tmux + "kill-server 2>/dev/null"};
    auto pane = [&] {
        const std::string file = (home.path / "pane.txt").string();
        (void)!system((tmux + "capture-pane -p > '" + file + "'").c_str());
        return ReadAll(file);
    };
    auto waitFor = [](auto condition) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (!condition() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(50ms);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return pane().find("New password:") != std::string::npos; })) << pane();
    ASSERT_EQ(system((tmux + "send-keys 'hidden-word' Enter").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return pane().find("The same once more:") != std::string::npos; })) << pane();
    ASSERT_EQ(system((tmux + "send-keys 'hidden-word' Enter").c_str()), 0);
    ASSERT_TRUE(waitFor([&] { return fs::exists(home.path / "after.txt"); })) << pane();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadAll(home.path / "status.txt"), "0\n");
    EXPECT_EQ(pane().find("hidden-word"), std::string::npos) << pane();
    EXPECT_NE(ReadAll(ini).find("passwordhash=pbkdf2-sha256$"), std::string::npos);
    EXPECT_EQ(ReadAll(home.path / "before.txt"), ReadAll(home.path / "after.txt"));
}

TEST(VireonEntry, AHashThatCannotBeReadEndsTheStart) {
    TempDir home;
    const int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\npasswordhash=my password\n");
    Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt");
    EXPECT_EQ(server.WaitExit(), 1);
    const std::string out = ReadAll(home.path / "out.txt");
    EXPECT_EQ(out, "Cannot start: [server] passwordhash is no password hash; set it again with vireon -setpassword\n");
    EXPECT_FALSE(Accepts(port));
}

TEST(VireonEntry, EndOfInputKeepsServing) {
    TempDir home;
    int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\n");
    Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt", Server::Input::AtEnd);
    ASSERT_TRUE(WaitUntilAccepts(port));
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(server.Running());
    EXPECT_TRUE(Accepts(port));
}

// Ctrl+W typed in a real terminal reaches the program, and the terminal's own
// settings are back once it has ended.
TEST(VireonEntry, CtrlWInATerminal) {
    if (system("command -v tmux >/dev/null") != 0) GTEST_SKIP() << "tmux missing";
    TempDir home;
    int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\n");
    std::string sock = (home.path / "tmux.sock").string();
    std::string tmux = "tmux -S '" + sock + "' -f /dev/null ";
    std::string script = (home.path / "run.sh").string();
    WriteFile(script, "stty -a > '" + (home.path / "before.txt").string() +
                          "'\n"
                          "XDG_CONFIG_HOME='" +
                          home.path.string() + "' '" + VireonProgram + "' -config '" + (home.path / "c.ini").string() +
                          "' > '" + (home.path / "out.txt").string() +
                          "'\n"
                          "echo $? > '" +
                          (home.path / "status.txt").string() +
                          "'\n"
                          "stty -a > '" +
                          (home.path / "after.txt").string() +
                          "'\n"
                          "sleep 60\n");
    ASSERT_EQ(system((tmux + "new-session -d -x 120 -y 30 'sh " + script + "'").c_str()), 0);
    struct Kill {
        std::string cmd;
        ~Kill() { (void)!system(cmd.c_str()); }
    } killer{tmux + "kill-server 2>/dev/null"};
    ASSERT_TRUE(WaitUntilAccepts(port));
    ASSERT_EQ(system((tmux + "send-keys abc C-w").c_str()), 0);
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(Accepts(port)) << "nothing happens before the line is entered";
    ASSERT_EQ(system((tmux + "send-keys Enter").c_str()), 0);
    auto end = std::chrono::steady_clock::now() + 20s;
    while (!fs::exists(home.path / "after.txt") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(home.path / "after.txt")) << ReadAll(home.path / "out.txt");
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(ReadAll(home.path / "status.txt"), "0\n");
    EXPECT_EQ(ReadAll(home.path / "before.txt"), ReadAll(home.path / "after.txt"));
    EXPECT_FALSE(Accepts(port));
}

TEST(VireonEntry, UnreadableInputIsReportedAndEndsWithZero) {
    TempDir home;
    int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) + "\n");
    Server server({"-config", (home.path / "c.ini").string()}, home.path, home.path / "out.txt", Server::Input::Closed);
    EXPECT_EQ(server.WaitExit(), 0);
    EXPECT_NE(ReadAll(home.path / "out.txt").find("EInOutError: Standard input cannot be read\n"), std::string::npos)
        << ReadAll(home.path / "out.txt");
    EXPECT_FALSE(Accepts(port));
}

namespace {

// The "On this computer" link's target (path and query), from the output.
std::string ConsoleSignInTarget(const std::string& out) {
    const std::size_t at = out.find("/welcome?code=");
    return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// With default settings nobody gets names or bytes, neither from the network
// nor from this computer, until the owner lets a device in; the console's
// link lets this computer's browser in, once.
TEST(VireonEntry, ByDefaultOnlyDevicesLetInReachTheFiles) {
    PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    const std::string lan = "10.213.0.7";  // a private network: [server] allow admits it
    ASSERT_TRUE(network.AddAddress(lan));
    TempDir home;
    WriteFile(home.path / "shared/report.txt", "the report\n");
    WriteFile(home.path / ".ssh/id_ed25519", "secret key\n");
    const int port = FreePort();
    WriteFile(home.path / "c.ini", "[server]\nport=" + std::to_string(port) +
                                       "\n[settings]\ndirs=" + (home.path / "shared").string() + "\n");
    const fs::path out = home.path / "out.txt";
    Server server({"-config", (home.path / "c.ini").string()}, home.path, out);
    ASSERT_TRUE(WaitUntilAccepts(port));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !ConsoleSignInTarget(ReadAll(out)).empty(); })) << ReadAll(out);
    const std::string shared = "/download?file=" + (home.path / "shared/report.txt").string();
    const std::string secret = "/download?file=" + (home.path / ".ssh/id_ed25519").string();
    auto get = [&](const std::string& target, const std::string& from, const std::string& headers = {}) {
        return httptest::Exchange(port, "GET " + target + " HTTP/1.1\r\nHost: " + from + "\r\n" + headers + "\r\n",
                                  false, from);
    };
    for (const std::string& from : {lan, std::string("127.0.0.1")})
        for (const std::string& target :
             {shared, secret, std::string("/find?term=report"), std::string("/etc/hostname")}) {
            const httptest::Response r = get(target, from);
            EXPECT_EQ(r.status, 401) << from << " " << target;
            EXPECT_EQ(r.body.find("report"), std::string::npos);
        }

    const std::string link = ConsoleSignInTarget(ReadAll(out));
    const httptest::Response signIn = get(link, "127.0.0.1");
    ASSERT_EQ(signIn.status, 303);
    const std::string cookie =
        "Cookie: " + signIn.Header("Set-Cookie").substr(0, signIn.Header("Set-Cookie").find(';')) + "\r\n";
    EXPECT_EQ(get(link, "127.0.0.1").Header("Location"), "/signin.html?failed=code") << "the link works once";
    EXPECT_EQ(get(shared, "127.0.0.1", cookie).body, "the report\n");
    EXPECT_EQ(get(secret, "127.0.0.1", cookie).status, 404) << "outside the shared folders";
    EXPECT_NE(ReadAll(out).find("Shared folders: " + (home.path / "shared").string() + "\n"), std::string::npos);
    EXPECT_NE(ReadAll(out).find("Access: paired"), std::string::npos);
    server.Type("\x17\n");
    EXPECT_EQ(server.WaitExit(), 0);
}

}  // namespace
