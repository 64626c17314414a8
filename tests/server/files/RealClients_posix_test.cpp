// The vireon program as people reach it: copied with its own webroot into a
// folder of its own (as the installed layout has it), and driven by curl and
// wget: ranges, If-Modified-Since, HEAD, resumed downloads, and a download
// larger than 4 GiB.

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/Process.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/support/FreePort.h"
#include "tests/support/TempFolder.h"

namespace {

using filestest::Encode;
using filestest::TempFolder;

struct Output {
    int code = -1;
    std::string text;
};

// Runs a shell command; its standard output is the text.
Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
    const int status = ::pclose(pipe);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

std::string Quote(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

using testsupport::ReadFile;

using testsupport::FreePort;

bool CanConnect(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// Peak resident memory of a process in KiB, 0 when unknown.
long PeakMemoryKiB(int pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

class RealClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"curl", "wget"})
            ASSERT_EQ(Shell(std::string("command -v ") + tool + " >/dev/null").code, 0)
                << tool << " is missing (scripts/packages-test.txt lists it)";
        // The program and its webroot side by side, as installed.
        program = tmp / "app/vireon";
        tmp.MakeDir("app/webroot");
        std::filesystem::copy_file(std::string(VIREON_BIN_DIR) + "/vireon", program);
        tmp.Write("app/webroot/index.html", "<html>home</html>");
        tmp.Write("app/webroot/docs/index.html", "docs page");
        port = FreePort();
        // The files the clients fetch lie in the temporary folder: it is shared.
        config = tmp.Write("config.ini", "[server]\nport=" + std::to_string(port) +
                                             "\naccess=open\n[settings]\ndirs=\"" + tmp.Path() + "\"\n");
        platform::StartOptions options;
        options.hidden = true;  // request log discarded, standard input kept open
        server = platform::StartProcess(program, {"-config", config}, options);
        ASSERT_TRUE(server);
        for (int i = 0; i < 600 && !CanConnect(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_TRUE(CanConnect(port)) << "vireon does not listen on " << port;
        base = "http://127.0.0.1:" + std::to_string(port);
    }
    void TearDown() override {
        if (server) {
            server.Terminate(0);
            server.WaitForEnd(30000);
        }
    }
    std::string Url(const std::string& target) { return Quote(base + target); }
    std::string DownloadUrl(const std::string& path) { return Url("/download?file=" + Encode(path)); }

    TempFolder tmp;
    std::string program, config, base;
    int port = 0;
    platform::ProcessHandle server;
};

TEST_F(RealClientsTest, CurlOnStaticFiles) {
    const std::string out = tmp / "out";
    EXPECT_EQ(Shell("curl -sS -o " + out + " -w '%{http_code}' " + Url("/")).text, "200");
    EXPECT_EQ(ReadFile(out), "<html>home</html>");

    // HEAD: the same head, no body.
    const Output head = Shell("curl -sS -I " + Url("/index.html"));
    EXPECT_NE(head.text.find("HTTP/1.1 200 OK\r\n"), std::string::npos) << head.text;
    EXPECT_NE(head.text.find("Content-Length: 17\r\n"), std::string::npos) << head.text;
    EXPECT_NE(head.text.find("Content-Type: text/html\r\n"), std::string::npos) << head.text;

    // Following the redirect that adds "/".
    EXPECT_EQ(Shell("curl -sS -L " + Url("/docs")).text, "docs page");
    EXPECT_EQ(Shell("curl -sS -o /dev/null -w '%{http_code} %{redirect_url}' " + Url("/docs")).text,
              "302 " + base + "/docs/");

    // A range of the page.
    EXPECT_EQ(Shell("curl -sS -r 6-9 -o " + out + " -w '%{http_code}' " + Url("/")).text, "206");
    EXPECT_EQ(ReadFile(out), "home");

    // If-Modified-Since through -z: the page was last written in 2020.
    const std::string page = tmp / "app/webroot/index.html";
    const timeval times[2] = {{1577880000, 0}, {1577880000, 0}};  // 2020-01-01 12:00 UTC
    ASSERT_EQ(::utimes(page.c_str(), times), 0);
    EXPECT_EQ(Shell("curl -sS -o /dev/null -w '%{http_code}' -z 'Wed, 01 Jan 2025 00:00:00 GMT' " + Url("/")).text,
              "304");
    EXPECT_EQ(Shell("curl -sS -o /dev/null -w '%{http_code}' -z 'Mon, 01 Jan 2018 00:00:00 GMT' " + Url("/")).text,
              "200");

    const Output missing = Shell("curl -sS -w ' %{http_code}' " + Url("/no/such/page.html"));
    EXPECT_EQ(missing.text, "Not found. 404");
}

TEST_F(RealClientsTest, CurlAndWgetDownloadAndResume) {
    std::string data;
    for (int i = 0; i < 300000; ++i) data += static_cast<char>('a' + (i * 7) % 26);
    const std::string source = tmp.Write("files/my report.txt", data);
    const std::string plain = tmp.Write("files/plain.bin", data);
    tmp.MakeDir("dl");

    // curl names the file from Content-disposition.
    EXPECT_EQ(Shell("cd " + tmp / "dl" + " && curl -sS -J -O " + DownloadUrl(plain) + " -w '%{http_code}'").text,
              "200");
    EXPECT_EQ(ReadFile(tmp / "dl/plain.bin"), data);
    EXPECT_EQ(Shell("cd " + tmp / "dl" + " && curl -sS -J -O " + DownloadUrl(source) + " -w '%{http_code}'").text,
              "200");
    EXPECT_EQ(ReadFile(tmp / "dl/my report.txt"), data);

    // Resume with curl -C -: the first part is already there.
    const std::string partCurl = tmp.Write("dl/part-curl", data.substr(0, 123457));
    EXPECT_EQ(Shell("curl -sS -C - -o " + partCurl + " -w '%{http_code}' " + DownloadUrl(source)).text, "206");
    EXPECT_EQ(ReadFile(partCurl), data);

    // Resume with wget -c.
    const std::string partWget = tmp.Write("dl/part-wget", data.substr(0, 54321));
    const Output wget = Shell("wget -q -c -O " + partWget + " " + DownloadUrl(source) + " 2>&1; echo \"exit $?\"");
    EXPECT_NE(wget.text.find("exit 0"), std::string::npos) << wget.text;
    EXPECT_EQ(ReadFile(partWget), data);

    // wget takes the name from Content-disposition when asked to.
    const Output named = Shell("cd " + tmp / "dl" + " && wget -q --content-disposition " + DownloadUrl(plain) +
                               " 2>&1; echo \"exit $?\"");
    EXPECT_NE(named.text.find("exit 0"), std::string::npos) << named.text;
    EXPECT_EQ(ReadFile(tmp / "dl/plain.bin.1").size() + ReadFile(tmp / "dl/plain.bin").size(), 2 * data.size());

    // HEAD of a download, and what downloads answer for nothing and for "off".
    const Output head = Shell("curl -sS -I " + DownloadUrl(plain));
    EXPECT_NE(head.text.find("Content-length: 300000\r\n"), std::string::npos) << head.text;
    EXPECT_NE(head.text.find("Content-disposition: attachment; filename=plain.bin\r\n"), std::string::npos);
    EXPECT_EQ(Shell("curl -sS -o /dev/null -w '%{http_code}' " + Url("/download")).text, "404");
    std::ofstream(config, std::ios::app) << "enabledownload=0\n";
    EXPECT_EQ(Shell("curl -sS -w ' %{http_code}' " + DownloadUrl(plain)).text, "Not found. 404");
}

TEST_F(RealClientsTest, DownloadLargerThan4GiB) {
    // Sparse: the disk holds only the last bytes.
    const std::int64_t size = (std::int64_t{4} << 30) + (1 << 20) + 13;
    const std::string big = tmp / "big.bin";
    const std::string tail = "--the last bytes";
    {
        const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, size), 0);
        ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), size - static_cast<off_t>(tail.size())),
                  static_cast<ssize_t>(tail.size()));
        ::close(fd);
    }
    const Output head = Shell("curl -sS -I " + DownloadUrl(big));
    EXPECT_NE(head.text.find("Content-length: " + std::to_string(size) + "\r\n"), std::string::npos) << head.text;

    // The last bytes, by a suffix range and by an explicit range past 4 GiB.
    EXPECT_EQ(Shell("curl -sS -r -16 " + DownloadUrl(big)).text, tail);
    EXPECT_EQ(Shell("curl -sS -r " + std::to_string(size - 4) + "- " + DownloadUrl(big)).text, "ytes");

    // The whole file, counted by curl.
    const Output whole = Shell("curl -sS -o /dev/null -w '%{http_code} %{size_download}' " + DownloadUrl(big));
    EXPECT_EQ(whole.text, "200 " + std::to_string(size));
    // Streamed in pieces: the server never held the file in memory.
    EXPECT_LT(PeakMemoryKiB(server.Id()), 1024 * 1024);
}

TEST(InstalledLayout, ProgramAndWebrootInOneFolder) {
    TempFolder prefix;
    const std::string buildDir = std::filesystem::path(VIREON_BIN_DIR).parent_path();
    const Output install =
        Shell("cmake --install " + Quote(buildDir) + " --prefix " + Quote(prefix.Path()) + " 2>&1; echo \"exit $?\"");
    // Installing needs every program of the build; a build of single targets
    // (while working on one part) lacks some.
    if (install.text.find("cannot find") != std::string::npos)
        GTEST_SKIP() << "build all targets first:\n" << install.text;
    ASSERT_NE(install.text.find("exit 0"), std::string::npos) << install.text;
    // The program folder of a Linux install; the commands in bin/ link into it.
    EXPECT_TRUE(std::filesystem::is_regular_file(prefix / "lib/vireon/vireon"));
    EXPECT_TRUE(std::filesystem::is_directory(prefix / "lib/vireon/webroot"));
}

}  // namespace
