#include "server/net/SynSrv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/SocketIo.h"
#include "server/net/SynHttpServer.h"

using platform::TcpSocket;
using namespace std::chrono_literals;

namespace {

// Polls until the condition holds; generous, since the machine may be busy.
bool WaitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

bool EndsWithin(const std::function<void()>& step, std::chrono::seconds limit = 30s) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(limit) != std::future_status::ready) return false;
    done.get();
    return true;
}

void Activate(TSynTcpServer& server) {
    server.SetPort("0");
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
}

// A client socket, from `from` when given (another loopback address).
std::unique_ptr<TcpSocket> Connect(const TSynTcpServer& server, const std::string& from = "") {
    auto client = std::make_unique<TcpSocket>();
    if (!from.empty()) client->Bind(from, "0");
    client->Connect("127.0.0.1", std::to_string(server.ListeningPort()));
    EXPECT_EQ(client->LastError(), 0);
    return client;
}

// True when the server ends the connection (after what it still sends).
bool ClosedByServer(TcpSocket& client) {
    while (client.LastError() == 0) client.RecvLine(60000);
    return client.LastError() != platform::ErrTimeout;
}

// The status line of the answer to one GET on an open connection.
std::string Ask(TcpSocket& client, const std::string& path = "/") {
    client.SendString("GET " + path + " HTTP/1.1\r\nHost: x\r\n\r\n");
    std::string status = client.RecvLine(60000);
    for (std::string line = status; !line.empty();) line = client.RecvLine(60000);
    return status;
}

// An HTTP server whose handler answers 200 with an empty body.
struct OkServer {
    TSynHttpServer server;
    OkServer() {
        server.OnHttpGet = [](TSynHttpServer&, std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& rs) {
            rs->SetStatusCode(200);
        };
        Activate(server);
    }
};

TEST(SynTcpServer, Defaults) {
    TSynTcpServer server;
    EXPECT_EQ(server.Port(), "");
    EXPECT_EQ(server.LocalAddress(), "");
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.LineTimeout(), 120000);
    // The descriptors decide the cap: far more than the 1024 of old defaults
    // wherever the hard limit allows.
    EXPECT_EQ(server.MaxConnections(), TSynTcpServer::DefaultMaxConnections());
    EXPECT_GE(server.MaxConnections(), 900);
    EXPECT_EQ(server.MaxConnectionsPerPeer(), 128);
}

TEST(SynTcpServer, ActivationWithoutPortRaises) {
    TSynTcpServer server;
    try {
        server.SetActive(true);
        FAIL() << "no error raised";
    } catch (const ESynapseError& error) {
        EXPECT_STREQ(error.what(), "Missing server Port");
        EXPECT_STREQ(error.ClassName(), "ESynapseError");
    }
    EXPECT_FALSE(server.Active());
}

TEST(SynTcpServer, ChangingPortOrAddressDeactivates) {
    const std::function<void(TSynTcpServer&)> changes[] = {
        [](TSynTcpServer& s) { s.SetPort("0"); },
        [](TSynTcpServer& s) { s.SetLocalAddress("127.0.0.1"); },
    };
    for (const auto& change : changes) {
        TSynTcpServer server;
        Activate(server);
        change(server);
        EXPECT_FALSE(server.Active());
        EXPECT_EQ(server.ListeningPort(), 0);
        server.SetActive(true);  // and it can be activated again
        EXPECT_NE(server.ListeningPort(), 0);
    }
}

TEST(SynTcpServer, FailedBindLeavesTheServerInactiveWithTheReason) {
    TcpSocket holder;
    holder.Bind("127.0.0.1", "0");
    holder.Listen();
    ASSERT_EQ(holder.LastError(), 0);

    TSynTcpServer server;
    server.SetLocalAddress("127.0.0.1");
    server.SetPort(std::to_string(holder.LocalPort()));
    server.SetActive(true);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.ListeningPort(), 0);
    EXPECT_EQ(server.ListenError(), "address already in use");
    // A later activation that can listen clears the reason.
    server.SetPort("0");
    server.SetActive(true);
    EXPECT_TRUE(server.Active());
    EXPECT_NE(server.ListeningPort(), 0);
    EXPECT_EQ(server.ListenError(), "");
    ASSERT_TRUE(EndsWithin([&] { server.SetActive(false); })) << "deactivation hangs";
    EXPECT_FALSE(server.Active());
}

TEST(SynTcpServer, DeactivationStopsAcceptingAndLeavesLiveConnections) {
    OkServer ok;
    const int port = ok.server.ListeningPort();
    auto first = Connect(ok.server);
    auto second = Connect(ok.server);
    EXPECT_EQ(Ask(*first), "HTTP/1.1 200 OK");

    ASSERT_TRUE(EndsWithin([&] { ok.server.SetActive(false); })) << "deactivation hangs";
    EXPECT_EQ(ok.server.ListeningPort(), 0);
    TcpSocket refused;
    refused.Connect("127.0.0.1", std::to_string(port));
    EXPECT_NE(refused.LastError(), 0);

    for (auto* client : {first.get(), second.get()}) EXPECT_EQ(Ask(*client), "HTTP/1.1 200 OK");
    EXPECT_EQ(ok.server.ConnectionCount(), 2);
}

TEST(SynTcpServer, PeersTheHookRefusesAreClosedBeforeAnyRead) {
    std::mutex lock;
    std::vector<std::string> asked;
    std::atomic<bool> admit{false};
    std::atomic<int> handled{0};
    TSynHttpServer server;
    server.OnAdmitPeer = [&](const std::string& address) {
        std::lock_guard<std::mutex> guard(lock);
        asked.push_back(address);
        return admit.load();
    };
    server.OnHttpGet = [&](TSynHttpServer&, std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& rs) {
        ++handled;
        rs->SetStatusCode(200);
    };
    Activate(server);
    auto refused = Connect(server);
    refused->SendString("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_TRUE(ClosedByServer(*refused));
    EXPECT_EQ(handled, 0) << "nothing is read from a refused peer";
    admit = true;
    auto admitted = Connect(server);
    EXPECT_EQ(Ask(*admitted), "HTTP/1.1 200 OK");
    std::lock_guard<std::mutex> guard(lock);
    EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
}

TEST(SynTcpServer, DestructionWaitsForARunningHandlerAndClosesEveryConnection) {
    std::atomic<bool> entered{false}, returned{false};
    auto server = std::make_unique<TSynHttpServer>();
    server->OnHttpGet = [&](TSynHttpServer&, std::unique_ptr<THttpRequest>& rq, std::unique_ptr<THttpRequest>& rs) {
        if (rq->URL == "/slow") {
            entered = true;
            std::this_thread::sleep_for(300ms);
            returned = true;
        }
        rs->SetStatusCode(200);
    };
    Activate(*server);
    auto idle = Connect(*server);
    EXPECT_EQ(Ask(*idle), "HTTP/1.1 200 OK");
    auto busy = Connect(*server);
    busy->SendString("GET /slow HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

    ASSERT_TRUE(EndsWithin([&] { server.reset(); })) << "destruction hangs";
    EXPECT_TRUE(returned);
    EXPECT_TRUE(ClosedByServer(*idle));
    // The running request's answer went out or the connection closed; either
    // way the client is not left waiting.
    busy->RecvAvailable(60000);
    EXPECT_TRUE(ClosedByServer(*busy));
}

TEST(SynTcpServer, WaitingConnectionsHoldNoThread) {
    OkServer ok;
    ok.server.SetMaxConnectionsPerPeer(0);
    std::vector<std::unique_ptr<TcpSocket>> clients;
    for (int i = 0; i < 300; ++i) clients.push_back(Connect(ok.server));
    for (int i = 0; i < 300; i += 3) ASSERT_EQ(Ask(*clients[static_cast<std::size_t>(i)]), "HTTP/1.1 200 OK");
    ASSERT_TRUE(WaitFor([&] { return ok.server.ConnectionCount() == 300; }));
    // The loops and at most the work pool: never a thread per connection.
    EXPECT_LE(ok.server.ServingThreadCount(), ok.server.LoopCount() + 4);
    auto fresh = Connect(ok.server);
    EXPECT_EQ(Ask(*fresh), "HTTP/1.1 200 OK");
}

TEST(SynTcpServer, OneAddressHasACapOfItsOwn) {
    OkServer ok;
    ok.server.SetMaxConnectionsPerPeer(3);
    std::vector<std::unique_ptr<TcpSocket>> mine;
    for (int i = 0; i < 3; ++i) {
        mine.push_back(Connect(ok.server));
        ASSERT_EQ(Ask(*mine.back()), "HTTP/1.1 200 OK");
    }
    auto oneMore = Connect(ok.server);
    EXPECT_EQ(oneMore->RecvLine(60000), "HTTP/1.1 503 Service Unavailable");
    EXPECT_TRUE(ClosedByServer(*oneMore));
    // Another address still gets in, and the first gets its place back when
    // one of its connections ends.
    auto other = Connect(ok.server, "127.0.0.2");
    EXPECT_EQ(Ask(*other), "HTTP/1.1 200 OK");
    mine.pop_back();
    ASSERT_TRUE(WaitFor([&] { return ok.server.ConnectionCount() < 4; }));
    auto again = Connect(ok.server);
    EXPECT_EQ(Ask(*again), "HTTP/1.1 200 OK");
}

TEST(SynTcpServer, TrickledHeadsGiveWayToANewcomer) {
    OkServer ok;
    ok.server.SetMaxConnections(4);
    // Four connections that each send a little of a head and stop there.
    std::vector<std::unique_ptr<TcpSocket>> tricklers;
    for (int i = 0; i < 4; ++i) {
        tricklers.push_back(Connect(ok.server));
        tricklers.back()->SendString(std::string("GET /") + std::string(static_cast<std::size_t>(i + 1), 'x'));
    }
    ASSERT_TRUE(WaitFor([&] { return ok.server.ConnectionCount() == 4; }));
    std::this_thread::sleep_for(100ms);  // their bytes have arrived
    auto newcomer = Connect(ok.server);
    EXPECT_EQ(Ask(*newcomer), "HTTP/1.1 200 OK");
    // The one with the least of its head went.
    EXPECT_TRUE(ClosedByServer(*tricklers[0]));
}

TEST(SynTcpServer, APeerThatShutsItsReadingSideIsLetGo) {
    // The answers have nowhere to go; the connection ends when the peer
    // does, and the server serves others meanwhile.
    OkServer ok;
    auto client = Connect(ok.server);
    client->SendString("GET /1 HTTP/1.1\r\nHost: x\r\n\r\nGET /2 HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(platform::ShutdownReceive(client->Handle()));
    auto other = Connect(ok.server);
    EXPECT_EQ(Ask(*other), "HTTP/1.1 200 OK");
    client.reset();
    EXPECT_TRUE(WaitFor([&] { return ok.server.ConnectionCount() == 1; }));
}

TEST(SynTcpServer, ReadingPausesWhileAnswersWaitToBeSent) {
    OkServer ok;
    auto client = Connect(ok.server);
    ASSERT_TRUE(platform::SetNonBlocking(client->Handle()));
    // Requests without end, never reading an answer: once the answers fill
    // both sides' buffers, the server stops reading, so the client's sends
    // stop being taken long before the server could have held them all.
    const std::string request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
    std::string batch;
    for (int i = 0; i < 1000; ++i) batch += request;
    std::size_t sent = 0;
    const auto giveUp = std::chrono::steady_clock::now() + 30s;
    int blockedInARow = 0;
    while (blockedInARow < 50 && std::chrono::steady_clock::now() < giveUp) {
        const platform::IoResult result = platform::SendSome(client->Handle(), batch.data(), batch.size());
        if (result.status == platform::IoStatus::Done) {
            sent += result.bytes;
            blockedInARow = 0;
        } else {
            ASSERT_EQ(result.status, platform::IoStatus::WouldBlock);
            ++blockedInARow;
            std::this_thread::sleep_for(10ms);
        }
    }
    EXPECT_GE(blockedInARow, 50) << "the server read on without end";
    EXPECT_LT(sent, std::size_t{64} << 20);
    EXPECT_EQ(ok.server.ConnectionCount(), 1);
}

}  // namespace
