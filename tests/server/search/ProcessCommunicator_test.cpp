// The search channel between real processes: a client endpoint in the test
// against helper peers (tests/platform/winmsg_peer.cpp), each test in its own
// private runtime folder.

#include "server/search/ProcessCommunicator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "tests/support/PeerProcess.h"

using testsupport::PeerProcess;
using testsupport::PrivateFolders;

namespace {

const std::string PeerProgram = platform::JoinPath(VIREON_BIN_DIR, platform::ExecutableFileName("winmsg_peer"));

struct Received {
    int calls = 0;
    std::string from;
    std::string bytes;
};

// A client endpoint named as a search names it, recording what OnData gets.
struct Client {
    TCommunicator endpoint;
    Received received;
    Client() {
        endpoint.SetName(ClientEndpointName(endpoint));
        endpoint.OnData = [this](TCommunicator& sender, const std::string& from, const std::vector<std::uint8_t>& buf) {
            EXPECT_EQ(&sender, &endpoint);
            ++received.calls;
            received.from = from;
            received.bytes.assign(buf.begin(), buf.end());
        };
    }
};

std::uint32_t StartPeer(PeerProcess& peer) {
    auto line = peer.ReadLine();
    if (!line || line->rfind("ready ", 0) != 0) return 0;
    return static_cast<std::uint32_t>(std::stoul(line->substr(6)));
}

// Pumps the client (without an answer arriving) until the peer reports a line.
std::optional<std::string> PumpUntilPeerSays(Client& client, PeerProcess& peer) {
    for (int i = 0; i < 300; ++i) {
        client.endpoint.WaitForAnswer(platform::TickCount(), 50);
        if (auto line = peer.ReadLine(1)) return line;
    }
    return std::nullopt;
}

class ChannelTest : public ::testing::Test {
protected:
    PrivateFolders folders;
};

TEST_F(ChannelTest, ClientEndpointIsNamedAfterProcessAndWindow) {
    Client client;
    std::string expected =
        "T" + std::to_string(platform::CurrentProcessId()) + std::to_string(client.endpoint.Handle());
    EXPECT_EQ(client.endpoint.Name(), expected);
    EXPECT_EQ(client.endpoint.WindowClassName(), "TPUtilWindow");
    EXPECT_EQ(platform::WindowTitle(client.endpoint.Handle()), expected);
    EXPECT_EQ(platform::FindTopWindow("TPUtilWindow", expected), client.endpoint.Handle());
    EXPECT_EQ(client.endpoint.LastPeerProcess(), 0u);
}

TEST_F(ChannelTest, NoPeerMeansNothingIsSent) {
    Client client;
    EXPECT_FALSE(client.endpoint.PeerExists(RPC_SERVER_NAME));
    EXPECT_FALSE(client.endpoint.SendText(RPC_SERVER_NAME, "{\"cmd\":69633}"));
    EXPECT_FALSE(client.endpoint.SendText("", "x"));
    EXPECT_EQ(client.endpoint.LastPeerProcess(), 0u);
}

TEST_F(ChannelTest, PeerThatReturnsZeroRefuses) {
    PeerProcess peer(PeerProgram, {"refuse", RPC_SERVER_NAME});
    ASSERT_NE(StartPeer(peer), 0u);
    Client client;
    EXPECT_TRUE(client.endpoint.PeerExists("qx_quarnel_rpc_server"));
    EXPECT_FALSE(client.endpoint.SendText(RPC_SERVER_NAME, "query"));
    EXPECT_EQ(client.endpoint.LastPeerProcess(), 0u);
}

TEST_F(ChannelTest, AnswerSentAfterTheHandlerReturnedArrivesWhole) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    const std::string longTitle(300, 'q');
    for (const std::string& title : {std::string(RPC_SERVER_NAME), longTitle}) {
        for (const std::string& payload :
             {std::string("{\"cmd\":69633,\"QueryStr\":\"report\"}"), all, std::string()}) {
            PeerProcess peer(PeerProgram, {"answer", title});
            ASSERT_NE(StartPeer(peer), 0u);
            Client client;
            std::uint32_t start = platform::TickCount();
            ASSERT_TRUE(client.endpoint.SendText(title, payload));
            EXPECT_EQ(client.endpoint.LastPeerProcess(), static_cast<std::uint32_t>(peer.Pid()));
            ASSERT_TRUE(client.endpoint.WaitForAnswer(start, 30000));
            EXPECT_EQ(client.received.calls, 1);
            EXPECT_EQ(client.received.from, title.substr(0, 259));  // read through the 260-character buffer
            EXPECT_EQ(client.received.bytes, payload);
            EXPECT_EQ(peer.ReadLine(), "answered 1 1");  // our endpoint acknowledged the answer
        }
    }
}

TEST_F(ChannelTest, AnswerFromInsideTheHandlerCannotGetThrough) {
    PeerProcess peer(PeerProgram, {"inside", RPC_SERVER_NAME});
    ASSERT_NE(StartPeer(peer), 0u);
    Client client;
    // Our thread takes no messages during its own send, and the peer does not
    // return until its own send has run out of time: both fail.
    EXPECT_FALSE(client.endpoint.SendText(RPC_SERVER_NAME, "query"));
    EXPECT_EQ(peer.ReadLine(), "inside 0");
    EXPECT_FALSE(client.endpoint.WaitForAnswer(platform::TickCount(), 200));
    EXPECT_EQ(client.received.calls, 0);
}

TEST_F(ChannelTest, AnswerWithAnotherTagIsAcknowledgedAndDropped) {
    PeerProcess peer(PeerProgram, {"answer", RPC_SERVER_NAME, "wrongtag"});
    ASSERT_NE(StartPeer(peer), 0u);
    Client client;
    ASSERT_TRUE(client.endpoint.SendText(RPC_SERVER_NAME, "query"));
    EXPECT_EQ(PumpUntilPeerSays(client, peer), "answered 1 1");
    EXPECT_FALSE(client.endpoint.WaitForAnswer(platform::TickCount(), 100));
    EXPECT_EQ(client.received.calls, 0);
}

TEST_F(ChannelTest, DataFromAnotherProcessNeverReachesOnData) {
    PeerProcess peer(PeerProgram, {"silent", RPC_SERVER_NAME});
    ASSERT_NE(StartPeer(peer), 0u);
    Client client;

    // Before any send, nobody may deliver.
    PeerProcess early(PeerProgram, {"send", "Early", std::to_string(client.endpoint.Handle()), "too early"});
    ASSERT_NE(StartPeer(early), 0u);
    EXPECT_EQ(PumpUntilPeerSays(client, early), "sent 1 1");

    ASSERT_TRUE(client.endpoint.SendText(RPC_SERVER_NAME, "query"));
    EXPECT_EQ(peer.ReadLine(), "got 5");
    PeerProcess stranger(PeerProgram, {"send", "Stranger", std::to_string(client.endpoint.Handle()), "not yours"});
    ASSERT_NE(StartPeer(stranger), 0u);
    EXPECT_EQ(PumpUntilPeerSays(client, stranger), "sent 1 1");
    EXPECT_EQ(client.received.calls, 0);
}

TEST_F(ChannelTest, LimitIsSixteenBitsWideAndCountsFromStart) {
    Client client;
    // 0, and 65536 cut to 16 bits: the wait ends once the tick count has moved on.
    for (std::uint32_t limit : {0u, 65536u}) {
        std::uint32_t start = platform::TickCount();
        EXPECT_FALSE(client.endpoint.WaitForAnswer(start, static_cast<std::uint16_t>(limit)));
        EXPECT_GT(static_cast<std::uint32_t>(platform::TickCount() - start), 0u);
    }
    // 70000 cut to 16 bits is 4464 ms, counted from Start (here 4400 ms ago).
    std::uint32_t start = platform::TickCount() - 4400;
    EXPECT_FALSE(client.endpoint.WaitForAnswer(start, static_cast<std::uint16_t>(70000u)));
    EXPECT_GT(static_cast<std::uint32_t>(platform::TickCount() - start), 4464u);
    EXPECT_EQ(client.received.calls, 0);
}

TEST_F(ChannelTest, SearchesOnSeveralThreadsEachGetTheirOwnAnswer) {
    PeerProcess peer(PeerProgram, {"answer", RPC_SERVER_NAME});
    ASSERT_NE(StartPeer(peer), 0u);
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t) {
        workers.emplace_back([&, t] {
            Client client;  // created, used and destroyed on this thread
            std::string query = "query from worker " + std::to_string(t);
            std::uint32_t start = platform::TickCount();
            // A busy peer can keep a send waiting; try a few times as a later search would.
            bool sent = false;
            for (int attempt = 0; attempt < 5 && !sent; ++attempt)
                sent = client.endpoint.SendText(RPC_SERVER_NAME, query);
            if (sent && client.endpoint.WaitForAnswer(start, 30000) && client.received.bytes == query) ++good;
        });
    }
    for (auto& w : workers) w.join();
    EXPECT_EQ(good.load(), 4);
}

}  // namespace
