// The server's resource bounds over real sockets: the connection cap with
// eviction of idle connections and the 503 when none is idle, the time limit
// of a request's head, the send limit for a client that never reads, and the
// accept back-off when descriptors run out.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/net/SynHttpServer.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/WaitUntil.h"

namespace {

using httptest::Connection;
using httptest::Response;
using testsupport::WaitUntil;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string Get = "GET /text HTTP/1.1\r\nHost: localhost\r\n\r\n";

// "/text" answers at once; "/hold" waits until the test releases it; "/file"
// sends the fixture's file.
class ServerLimitsTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.SetPort("0");
        server_.OnHttpGet = [this](TSynHttpServer&, std::unique_ptr<THttpRequest>& rq,
                                   std::unique_ptr<THttpRequest>& rs) { Handle(*rq, *rs); };
    }
    void TearDown() override {
        Release();
        if (!file_.empty()) std::filesystem::remove(file_);
    }

    void Start() {
        server_.SetActive(true);
        ASSERT_TRUE(WaitUntil([this] { return server_.ListeningPort() != 0; }));
        port_ = server_.ListeningPort();
    }

    void Handle(THttpRequest& rq, THttpRequest& rs) {
        rs.SetStatusCode(200);
        if (rq.URL == "/hold") {
            std::unique_lock<std::mutex> lock(holdLock_);
            ++held_;
            holdChanged_.notify_all();
            holdChanged_.wait(lock, [this] { return released_; });
        } else if (rq.URL == "/file") {
            rs.ServeFile(file_);
            return;
        }
        rs.Content = "hello";
    }
    bool WaitHeld(int n) {
        std::unique_lock<std::mutex> lock(holdLock_);
        return holdChanged_.wait_for(lock, 30s, [&] { return held_ >= n; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(holdLock_);
        released_ = true;
        holdChanged_.notify_all();
    }

    // A connection that has been served one request and now waits for the
    // next (keep-alive).
    std::unique_ptr<Connection> KeptAlive() {
        auto c = std::make_unique<Connection>(port_);
        c->Send(Get);
        EXPECT_EQ(c->ReadResponse().status, 200);
        return c;
    }
    // Waits until the server counts `n` connections, so that the order in
    // which they became idle is the order of the test.
    void Settle(int n) {
        ASSERT_TRUE(WaitUntil([&] { return server_.ConnectionCount() == n; }));
    }

    TSynHttpServer server_;
    int port_ = 0;
    std::string file_;

private:
    std::mutex holdLock_;
    std::condition_variable holdChanged_;
    int held_ = 0;
    bool released_ = false;
};

TEST_F(ServerLimitsTest, FullServerWithoutIdleConnectionsAnswers503AndCloses) {
    server_.SetMaxConnections(2);
    Start();
    Connection first(port_), second(port_);
    first.Send("GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n");
    second.Send("GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n");
    ASSERT_TRUE(WaitHeld(2));

    Connection third(port_);
    const Response refused = third.ReadResponse();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.Header("Connection"), "close");
    EXPECT_EQ(refused.Header("Retry-After"), "1");
    EXPECT_FALSE(refused.body.empty());
    EXPECT_TRUE(third.PeerClosed());

    // The busy ones are answered as usual once their handlers return.
    Release();
    EXPECT_EQ(first.ReadResponse().status, 200);
    EXPECT_EQ(second.ReadResponse().status, 200);
}

// At the cap, the connection that has waited longest for a request makes
// room, whether it never sent one or is kept alive after one; a busy
// connection and a younger idle one stay.
TEST_F(ServerLimitsTest, NewcomerAtTheCapEvictsTheLongestIdle) {
    for (const bool oldestKeptAlive : {false, true}) {
        SCOPED_TRACE(oldestKeptAlive ? "oldest kept alive" : "oldest never sent a request");
        TSynHttpServer& server = server_;
        server.SetMaxConnections(3);
        if (!server.Active()) Start();
        Settle(0);

        auto oldest = oldestKeptAlive ? KeptAlive() : std::make_unique<Connection>(port_);
        Settle(1);
        std::this_thread::sleep_for(20ms);  // idle times a clear step apart
        auto younger = KeptAlive();
        Settle(2);
        Connection busy(port_);
        busy.Send("GET /hold HTTP/1.1\r\nHost: localhost\r\n\r\n");
        ASSERT_TRUE(WaitHeld(1));

        Connection newcomer(port_);
        newcomer.Send(Get);
        EXPECT_EQ(newcomer.ReadResponse().status, 200);
        EXPECT_TRUE(oldest->PeerClosed());
        younger->Send(Get);
        EXPECT_EQ(younger->ReadResponse().status, 200);

        Release();
        EXPECT_EQ(busy.ReadResponse().status, 200);
    }
}

// The head must be complete within the head limit from its first byte, also
// when every single line keeps well within the line limit.
TEST_F(ServerLimitsTest, HeadTimeLimitCountsFromTheFirstByte) {
    struct Case {
        const char* name;
        int headLimitMs;
        bool answered;
    };
    // One byte each 50 ms: the head takes about 3 s, each line at most 1 s.
    const std::string head = "GET /text HTTP/1.1\r\nHost: localhost\r\nX-Slow: abcdefghij\r\n\r\n";
    for (const Case& c : {Case{"within the limit", 60000, true}, Case{"beyond the limit", 1500, false}}) {
        SCOPED_TRACE(c.name);
        server_.SetHeadTimeout(c.headLimitMs);
        if (!server_.Active()) Start();
        Connection client(port_);
        Settle(1);
        const auto begin = Clock::now();
        auto ended = Clock::time_point::max();
        for (char byte : head) {
            // Nothing is sent after the server has ended the connection.
            if (server_.ConnectionCount() == 0) {
                ended = Clock::now();
                break;
            }
            client.Send(std::string(1, byte));
            std::this_thread::sleep_for(50ms);
        }
        if (c.answered) {
            EXPECT_EQ(client.ReadResponse().status, 200);
        } else {
            EXPECT_GE(ended - begin, 1400ms);
            EXPECT_LT(ended - begin, 2800ms);  // before the head was complete
        }
        client.CloseWrite();
        Settle(0);
    }
}

// A client that asks for a large file and never reads: the response ends
// after the send limit (LineTimeout) without progress, and with it the open
// file.
TEST_F(ServerLimitsTest, ReaderThatNeverReadsIsDroppedWithItsFile) {
    file_ = (std::filesystem::temp_directory_path() / ("vireon_unread_" + std::to_string(::getpid()))).string();
    std::filesystem::resize_file((std::ofstream(file_), file_), std::uintmax_t{1} << 30);  // sparse
    server_.SetLineTimeout(1000);
    Start();

    Connection client(port_);
    client.Send("GET /file HTTP/1.1\r\nHost: localhost\r\n\r\n");
    const auto fileOpen = [this] {
        for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
            std::error_code error;
            if (std::filesystem::read_symlink(entry.path(), error) == file_) return true;
        }
        return false;
    };
    ASSERT_TRUE(WaitUntil(fileOpen, 10s));
    const auto begin = Clock::now();
    EXPECT_TRUE(WaitUntil([this] { return server_.ConnectionCount() == 0; }, 20s));
    EXPECT_FALSE(fileOpen());
    EXPECT_LT(Clock::now() - begin, 15s);
}

// A client socket made while descriptors are still to be had.
class RawClient {
public:
    RawClient() : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        timeval limit{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~RawClient() { ::close(fd_); }
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool Connect(int port) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    // The status line of the answer to a GET.
    std::string Ask() {
        ::send(fd_, Get.data(), Get.size(), MSG_NOSIGNAL);
        char buffer[512] = {};
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer - 1, 0);
        const std::string text(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        return text.substr(0, text.find("\r\n"));
    }

private:
    int fd_;
};

double CpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Out of descriptors, the listener waits between tries instead of spinning,
// reports the episode once, and serves the waiting clients once descriptors
// are free again.
TEST_F(ServerLimitsTest, AcceptBacksOffWhileDescriptorsAreOut) {
    httptest::StdoutCapture log;
    Start();
    // One request first: a sanitizer checks each dynamic type once, through
    // a descriptor of its own, which it would not get while they are out.
    // The connection stays open: its end would free the server a descriptor
    // while they are meant to be out.
    RawClient warmUp;
    ASSERT_TRUE(warmUp.Connect(port_));
    EXPECT_EQ(warmUp.Ask(), "HTTP/1.1 200 OK");
    RawClient first, second;
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::stoi(entry.path().filename().string()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    // Free numbers below the limit are taken too, so that no accept succeeds.
    std::vector<int> fillers;
    for (int fd = ::dup(0); fd >= 0; fd = ::dup(0)) fillers.push_back(fd);

    ASSERT_TRUE(first.Connect(port_));
    ASSERT_TRUE(second.Connect(port_));
    const double cpuBefore = CpuSeconds();
    std::this_thread::sleep_for(2s);
    const double cpuUsed = CpuSeconds() - cpuBefore;

    for (int fd : fillers) ::close(fd);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
    EXPECT_LT(cpuUsed, 0.3);  // a spinning listener takes a whole core: 2 s
    EXPECT_EQ(first.Ask(), "HTTP/1.1 200 OK");
    EXPECT_EQ(second.Ask(), "HTTP/1.1 200 OK");
    log.Restore();
    const std::string text = log.Text();
    std::size_t reports = 0;
    for (std::size_t at = text.find("Out of descriptors"); at != std::string::npos;
         at = text.find("Out of descriptors", at + 1))
        ++reports;
    EXPECT_EQ(reports, 1u) << text;
}

}  // namespace
