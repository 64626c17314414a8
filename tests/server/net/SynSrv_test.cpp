#include "server/net/SynSrv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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

std::unique_ptr<TcpSocket> Connect(const TSynTcpServer& server) {
    auto client = std::make_unique<TcpSocket>();
    client->Connect("127.0.0.1", std::to_string(server.ListeningPort()));
    EXPECT_EQ(client->LastError(), 0);
    return client;
}

void Activate(TSynTcpServer& server) {
    server.SetPort("0");
    server.SetActive(true);
    ASSERT_TRUE(WaitFor([&] { return server.ListeningPort() != 0; }));
}

// True when the server has ended the connection: the next read fails.
bool ClosedByServer(TcpSocket& client) {
    std::string line = client.RecvLine(60000);
    return line.empty() && client.LastError() != 0 && client.LastError() != platform::ErrTimeout;
}

// An echo server that remembers which thread served each client's "id" line.
struct EchoServer {
    TSynTcpServer server;
    std::mutex lock;
    std::map<std::string, std::thread::id> served;

    EchoServer() {
        server.OnCommand = [this](TSynTcpSrvConnection& connection, const std::string& command) {
            if (command.rfind("id ", 0) == 0) {
                std::lock_guard<std::mutex> guard(lock);
                served[command.substr(3)] = std::this_thread::get_id();
            }
            if (command == "boom") throw ESynapseError("handler failed");
            connection.Socket().SendString("<" + command + ">\r\n");
            if (command == "quit") connection.Stop();
        };
    }

    std::thread::id ServedBy(const std::string& name) {
        std::lock_guard<std::mutex> guard(lock);
        return served[name];
    }

    // Connects a client and has it served once, so that its worker is known.
    std::unique_ptr<TcpSocket> Client(const std::string& name) {
        auto client = Connect(server);
        client->SendString("id " + name + "\r\n");
        EXPECT_EQ(client->RecvLine(60000), "<id " + name + ">");
        return client;
    }

    // Ends the clients one after another, each only after the previous
    // worker has finished, so that the parking order is known.
    void EndInOrder(std::vector<std::unique_ptr<TcpSocket>>& clients) {
        for (auto& client : clients) {
            int live = server.ConnectionCount();
            client->Close();
            ASSERT_TRUE(WaitFor([&] { return server.ConnectionCount() == live - 1; }));
            ASSERT_TRUE(WaitFor(
                [&] { return server.WorkerThreadCount() == server.ConnectionCount() + server.IdleWorkerCount(); }));
        }
        clients.clear();
    }
};

// Runs the step on another thread and tells whether it ended within the
// (generous) limit. A step that never ends keeps the test from ending too.
bool EndsWithin(const std::function<void()>& step, std::chrono::seconds limit = 30s) {
    auto done = std::async(std::launch::async, step);
    if (done.wait_for(limit) != std::future_status::ready) return false;
    done.get();
    return true;
}

// Counts the connection objects of a server and notes one destroyed while
// its Run was still on the stack (an object that released itself).
struct CountedConnections {
    std::atomic<int> created{0}, destroyed{0}, destroyedInsideRun{0};

    class Connection : public TSynTcpSrvConnection {
    public:
        Connection(TSynTcpServer& server, CountedConnections& counts) : TSynTcpSrvConnection(server), counts_(counts) {
            ++counts_.created;
        }
        ~Connection() override {
            if (inRun_) ++counts_.destroyedInsideRun;
            ++counts_.destroyed;
        }
        void Run() override {
            inRun_ = true;
            struct Leave {
                bool& flag;
                ~Leave() { flag = false; }
            } leave{inRun_};
            TSynTcpSrvConnection::Run();
        }

    private:
        CountedConnections& counts_;
        bool inRun_ = false;
    };

    void InstallIn(TSynTcpServer& server) {
        server.ConnectionClass = [this](TSynTcpServer& owner) { return std::make_unique<Connection>(owner, *this); };
    }
};

}  // namespace

TEST(SynTcpServer, Defaults) {
    TSynTcpServer server;
    EXPECT_EQ(server.Port(), "");
    EXPECT_EQ(server.LocalAddress(), "");
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.LineTimeout(), 120000);
    EXPECT_EQ(server.SpareThreads(), 3);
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
        EXPECT_TRUE(WaitFor([&] { return server.ListeningPort() != 0; }));
    }
}

TEST(SynTcpServer, LineModeHandsEveryLineIncludingEmptyOnes) {
    EchoServer echo;
    echo.server.OnSendInvite = [](TSynTcpSrvConnection& connection) { connection.Socket().SendString("hello\r\n"); };
    Activate(echo.server);  // empty LocalAddress: every interface, so loopback too
    auto client = Connect(echo.server);
    EXPECT_EQ(client->RecvLine(60000), "hello");
    // Pipelined, with an empty line; Stop on the worker ends the connection
    // after "quit", so "after" is never handled.
    client->SendString("one\r\n\r\ntwo\nquit\r\nafter\r\n");
    for (const char* expected : {"<one>", "<>", "<two>", "<quit>"}) EXPECT_EQ(client->RecvLine(60000), expected);
    EXPECT_TRUE(ClosedByServer(*client));
    EXPECT_TRUE(WaitFor([&] { return echo.server.ConnectionCount() == 0; }));
}

TEST(SynTcpServer, ConnectionEndsOnTimeoutOrOverlongLine) {
    EchoServer echo;
    echo.server.SetLineTimeout(200);
    Activate(echo.server);

    auto silent = Connect(echo.server);  // sends nothing
    EXPECT_TRUE(ClosedByServer(*silent));

    echo.server.SetLineTimeout(60000);
    auto flooding = Connect(echo.server);
    flooding->SendString(std::string(70000, 'a'));  // no line end within 64 KiB
    EXPECT_TRUE(ClosedByServer(*flooding));
    EXPECT_TRUE(WaitFor([&] { return echo.server.ConnectionCount() == 0; }));
}

TEST(SynTcpServer, HandlerErrorEndsOnlyItsConnection) {
    EchoServer echo;
    Activate(echo.server);
    auto other = echo.Client("other");
    auto failing = echo.Client("failing");
    failing->SendString("boom\r\n");
    EXPECT_TRUE(ClosedByServer(*failing));
    // Its worker ended instead of parking; the server and the other connection go on.
    EXPECT_TRUE(WaitFor([&] { return echo.server.WorkerThreadCount() == 1; }));
    EXPECT_EQ(echo.server.IdleWorkerCount(), 0);
    EXPECT_TRUE(echo.server.Active());
    other->SendString("still\r\n");
    EXPECT_EQ(other->RecvLine(60000), "<still>");
    auto next = echo.Client("next");
    EXPECT_EQ(echo.server.ConnectionCount(), 2);
}

TEST(SynTcpServer, PoolKeepsSpareThreadsAndReusesTheLastParked) {
    EchoServer echo;
    Activate(echo.server);
    std::vector<std::unique_ptr<TcpSocket>> clients;
    for (const char* name : {"c0", "c1", "c2", "c3", "c4"}) clients.push_back(echo.Client(name));
    EXPECT_EQ(echo.server.WorkerThreadCount(), 5);

    echo.EndInOrder(clients);
    EXPECT_TRUE(WaitFor([&] { return echo.server.WorkerThreadCount() == 3; }));
    EXPECT_EQ(echo.server.IdleWorkerCount(), 3);

    // c0, c1 and c2 parked in that order; the last parked serves next.
    auto next = echo.Client("next");
    EXPECT_EQ(echo.ServedBy("next"), echo.ServedBy("c2"));
    EXPECT_EQ(echo.server.IdleWorkerCount(), 2);
    EXPECT_EQ(echo.server.WorkerThreadCount(), 3);
}

TEST(SynTcpServer, LoweringSpareThreadsEndsTheMostRecentlyParked) {
    EchoServer echo;
    Activate(echo.server);
    std::vector<std::unique_ptr<TcpSocket>> clients;
    for (const char* name : {"c0", "c1", "c2"}) clients.push_back(echo.Client(name));
    echo.EndInOrder(clients);
    ASSERT_EQ(echo.server.IdleWorkerCount(), 3);

    echo.server.SetSpareThreads(1);
    EXPECT_EQ(echo.server.IdleWorkerCount(), 1);
    EXPECT_TRUE(WaitFor([&] { return echo.server.WorkerThreadCount() == 1; }));
    auto next = echo.Client("next");
    EXPECT_EQ(echo.ServedBy("next"), echo.ServedBy("c0"));
}

TEST(SynTcpServer, NegativeSpareThreadsMeansAThreadPerConnection) {
    EchoServer echo;
    echo.server.SetSpareThreads(-5);
    EXPECT_EQ(echo.server.SpareThreads(), 0);
    Activate(echo.server);
    std::vector<std::unique_ptr<TcpSocket>> clients;
    for (const char* name : {"c0", "c1"}) clients.push_back(echo.Client(name));
    EXPECT_EQ(echo.server.WorkerThreadCount(), 2);
    echo.EndInOrder(clients);
    EXPECT_TRUE(WaitFor([&] { return echo.server.WorkerThreadCount() == 0; }));
    EXPECT_EQ(echo.server.IdleWorkerCount(), 0);
    auto next = echo.Client("next");
    EXPECT_EQ(echo.server.WorkerThreadCount(), 1);
}

TEST(SynTcpServer, DeactivationLeavesLiveConnectionsRunning) {
    EchoServer echo;
    Activate(echo.server);
    int port = echo.server.ListeningPort();
    auto first = echo.Client("first");
    auto second = echo.Client("second");

    echo.server.SetActive(false);
    EXPECT_EQ(echo.server.ListeningPort(), 0);
    TcpSocket refused;
    refused.Connect("127.0.0.1", std::to_string(port));
    EXPECT_NE(refused.LastError(), 0);

    for (auto* client : {first.get(), second.get()}) {
        client->SendString("again\r\n");
        EXPECT_EQ(client->RecvLine(60000), "<again>");
    }
    EXPECT_EQ(echo.server.ConnectionCount(), 2);
}

TEST(SynTcpServer, DestructionWaitsForARunningHandler) {
    std::atomic<bool> entered{false}, returned{false};
    std::atomic<int> readError{0};
    auto server = std::make_unique<TSynTcpServer>();
    server->OnCommand = [&](TSynTcpSrvConnection& connection, const std::string&) {
        entered = true;
        // The destruction closes the socket, so this read fails at once.
        connection.Socket().RecvLine(120000);
        readError = connection.Socket().LastError();
        std::this_thread::sleep_for(200ms);
        returned = true;
    };
    Activate(*server);
    auto client = Connect(*server);
    client->SendString("wait\r\n");
    ASSERT_TRUE(WaitFor([&] { return entered.load(); }));

    server.reset();
    EXPECT_TRUE(returned);
    EXPECT_EQ(readError, platform::ErrClosed);
    EXPECT_TRUE(ClosedByServer(*client));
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
    EXPECT_EQ(server.WorkerThreadCount(), 0);
    // A later activation that can listen clears the reason.
    server.SetPort("0");
    server.SetActive(true);
    EXPECT_TRUE(server.Active());
    EXPECT_NE(server.ListeningPort(), 0);
    EXPECT_EQ(server.ListenError(), "");
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
}

TEST(SynTcpServer, PeersTheHookRefusesAreClosedBeforeAnyRead) {
    EchoServer echo;
    std::mutex lock;
    std::vector<std::string> asked;
    std::atomic<bool> admit{false};
    echo.server.OnAdmitPeer = [&](const std::string& address) {
        std::lock_guard<std::mutex> guard(lock);
        asked.push_back(address);
        return admit.load();
    };
    Activate(echo.server);
    auto refused = Connect(echo.server);
    refused->SendString("id refused\r\n");
    EXPECT_TRUE(ClosedByServer(*refused));
    admit = true;
    auto admitted = Connect(echo.server);
    admitted->SendString("hello\r\n");
    EXPECT_EQ(admitted->RecvLine(10000), "<hello>");
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(asked, (std::vector<std::string>{"127.0.0.1", "127.0.0.1"}));
    }
    std::lock_guard<std::mutex> guard(echo.lock);
    EXPECT_EQ(echo.served.count("refused"), 0u) << "nothing is read from a refused peer";
}

TEST(SynTcpServer, DeactivationEndsTheListenersWaitAtOnce) {
    // The listener waits for connections without a time limit; only the
    // deactivation's close ends the wait. Right after activation the close
    // may come before the socket is open, and a listener that could not bind
    // has no socket to wait on at all.
    TcpSocket holder;
    holder.Bind("127.0.0.1", "0");
    holder.Listen();
    ASSERT_EQ(holder.LastError(), 0);
    struct Case {
        const char* name;
        std::string port;
        bool waitUntilListening;
    } cases[] = {
        {"listening", "0", true},
        {"just activated", "0", false},
        {"failed bind", std::to_string(holder.LocalPort()), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int round = 0; round < 20; ++round) {
            TSynTcpServer server;
            server.SetLocalAddress("127.0.0.1");
            server.SetPort(c.port);
            server.SetActive(true);
            if (c.waitUntilListening) {
                ASSERT_TRUE(WaitFor([&] { return server.ListeningPort() != 0; }));
            }
            ASSERT_TRUE(EndsWithin([&] { server.SetActive(false); })) << "deactivation hangs";
            EXPECT_FALSE(server.Active());
            EXPECT_EQ(server.ListeningPort(), 0);
        }
    }
}

TEST(SynTcpServer, EveryShortConnectionIsDestroyedOutsideItsRun) {
    // Waves of short connections, ended by the peer or by the server, so that
    // workers park, are reused and end; with and without a pool.
    for (int spare : {0, 3}) {
        SCOPED_TRACE(spare);
        CountedConnections counts;
        {
            EchoServer echo;
            counts.InstallIn(echo.server);
            echo.server.SetSpareThreads(spare);
            Activate(echo.server);
            for (int wave = 0; wave < 40; ++wave) {
                std::vector<std::unique_ptr<TcpSocket>> clients;
                for (int i = 0; i < 5; ++i) {
                    clients.push_back(Connect(echo.server));
                    clients.back()->SendString(i % 2 ? "quit\r\n" : "x\r\n");
                }
                for (auto& client : clients) EXPECT_NE(client->RecvLine(60000), "");
            }
            EXPECT_TRUE(WaitFor([&] { return counts.destroyed.load() == counts.created.load(); }));
            EXPECT_EQ(counts.created, 200);
            EXPECT_EQ(echo.server.ConnectionCount(), 0);
            EXPECT_TRUE(WaitFor([&] { return echo.server.WorkerThreadCount() == echo.server.IdleWorkerCount(); }));
            EXPECT_LE(echo.server.IdleWorkerCount(), spare);
        }
        EXPECT_EQ(counts.destroyedInsideRun, 0);
    }
}

TEST(SynTcpServer, DestructionEndsServingAndParkedWorkers) {
    CountedConnections counts;
    auto echo = std::make_unique<EchoServer>();
    counts.InstallIn(echo->server);
    Activate(echo->server);
    std::vector<std::unique_ptr<TcpSocket>> parked, live;
    for (const char* name : {"p0", "p1"}) parked.push_back(echo->Client(name));
    echo->EndInOrder(parked);
    for (const char* name : {"l0", "l1", "l2", "l3"}) live.push_back(echo->Client(name));
    ASSERT_EQ(echo->server.IdleWorkerCount(), 0);  // the parked ones serve again
    ASSERT_EQ(echo->server.WorkerThreadCount(), 4);

    ASSERT_TRUE(EndsWithin([&] { echo.reset(); })) << "destruction hangs";
    EXPECT_EQ(counts.created, 6);
    EXPECT_EQ(counts.destroyed, 6);
    EXPECT_EQ(counts.destroyedInsideRun, 0);
    for (auto& client : live) EXPECT_TRUE(ClosedByServer(*client));
}
