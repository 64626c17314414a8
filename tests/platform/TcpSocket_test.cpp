#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>

using platform::TcpSocket;
using namespace std::chrono_literals;

namespace {

// A connected pair on the loopback interface: Server is the accepted side.
struct SocketPair {
    TcpSocket listener, server, client;

    SocketPair() {
        listener.Bind("127.0.0.1", "0");
        EXPECT_EQ(listener.LastError(), 0);
        listener.Listen();
        EXPECT_EQ(listener.LastError(), 0);
        client.Connect("127.0.0.1", std::to_string(listener.LocalPort()));
        EXPECT_EQ(client.LastError(), 0);
        EXPECT_TRUE(listener.CanRead(20000));
        server.TakeOver(listener.Accept());
        EXPECT_EQ(listener.LastError(), 0);
        EXPECT_EQ(server.PeerPort(), client.LocalPort());
        EXPECT_EQ(server.PeerAddress(), "127.0.0.1");
    }
};

}  // namespace

TEST(TcpSocket, LinesAndExactReadsAcrossPiecesAndPipelined) {
    SocketPair pair;
    // The first line arrives in two pieces; the rest, with a body, in one.
    auto reader = std::async(std::launch::async, [&] { return pair.server.RecvLine(20000); });
    pair.client.SendString("first li");
    std::this_thread::sleep_for(50ms);
    pair.client.SendString("ne\r\nsecond\nthird\r\n\r\nBODY12345");
    EXPECT_EQ(reader.get(), "first line");
    EXPECT_EQ(pair.server.LastError(), 0);

    EXPECT_EQ(pair.server.RecvLine(20000), "second");  // a lone LF ends a line too
    EXPECT_EQ(pair.server.RecvLine(20000), "third");
    EXPECT_EQ(pair.server.RecvLine(20000), "");  // an empty line is no error
    EXPECT_EQ(pair.server.LastError(), 0);
    EXPECT_TRUE(pair.server.CanRead(0));  // the body is already buffered
    EXPECT_EQ(pair.server.RecvExact(5, 20000), "BODY1");
    EXPECT_EQ(pair.server.RecvExact(4, 20000), "2345");
    EXPECT_EQ(pair.server.LastError(), 0);

    // A body larger than one receive, read exactly.
    std::string big(300000, 'x');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 26);
    auto sender = std::async(std::launch::async, [&] { pair.client.SendString(big + "tail\r\n"); });
    EXPECT_EQ(pair.server.RecvExact(big.size(), 20000), big);
    EXPECT_EQ(pair.server.RecvLine(20000), "tail");
    sender.get();
    EXPECT_EQ(pair.client.LastError(), 0);
}

TEST(TcpSocket, LineLimit) {
    struct Case {
        std::string sent;
        std::size_t limit;
        std::string line;
        int error;
    } cases[] = {
        {"0123456789\r\n", 10, "0123456789", 0},  // exactly the limit
        {"0123456789\n", 10, "0123456789", 0},
        {"01234567890\r\n", 10, "", platform::ErrLineTooLong},
        {std::string(200000, 'a'), 65536, "", platform::ErrLineTooLong},  // never ends
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent.substr(0, 20));
        SocketPair pair;
        auto sender = std::async(std::launch::async, [&] { pair.client.SendString(c.sent); });
        EXPECT_EQ(pair.server.RecvLine(20000, c.limit), c.line);
        EXPECT_EQ(pair.server.LastError(), c.error);
        pair.server.Close();  // lets a sender still blocked in a full buffer fail
        sender.get();
    }
}

TEST(TcpSocket, TimeoutAndPeerClose) {
    SocketPair pair;
    EXPECT_EQ(pair.server.RecvLine(200), "");
    EXPECT_EQ(pair.server.LastError(), platform::ErrTimeout);

    pair.client.SendString("abc");
    EXPECT_EQ(pair.server.RecvExact(10, 200), "abc");
    EXPECT_EQ(pair.server.LastError(), platform::ErrTimeout);

    // Each read keeps its own limit, however the one before it waited: a
    // line that comes after a short read's limit is read by a longer one,
    // and a short limit after a long one still ends on time.
    auto late = std::async(std::launch::async, [&] {
        std::this_thread::sleep_for(300ms);
        pair.client.SendString("late\r\n");
    });
    EXPECT_EQ(pair.server.RecvLine(20000), "late");
    late.get();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(pair.server.RecvLine(100), "");
    EXPECT_EQ(pair.server.LastError(), platform::ErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    pair.client.SendString("partial line");
    pair.client.Close();
    EXPECT_EQ(pair.server.RecvLine(20000), "");
    EXPECT_EQ(pair.server.LastError(), platform::ErrClosed);
}

TEST(TcpSocket, CloseFromAnotherThreadUnblocksRead) {
    SocketPair pair;
    auto reader = std::async(std::launch::async, [&] {
        std::string line = pair.server.RecvLine(-1);
        return std::make_pair(line, pair.server.LastError());
    });
    std::this_thread::sleep_for(100ms);  // most likely blocked in the read by now
    pair.server.Close();
    ASSERT_EQ(reader.wait_for(30s), std::future_status::ready) << "read stayed blocked";
    auto [line, error] = reader.get();
    EXPECT_EQ(line, "");
    EXPECT_NE(error, 0);
    // The peer sees the connection end.
    EXPECT_EQ(pair.client.RecvLine(20000), "");
    EXPECT_NE(pair.client.LastError(), 0);
    pair.server.Close();  // a second close does nothing
}

TEST(TcpSocket, CloseFromAnotherThreadEndsAListenersWait) {
    // A listener waits without a time limit; the server's deactivation relies
    // on the close to end that wait.
    TcpSocket listener;
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    ASSERT_EQ(listener.LastError(), 0);
    auto waiter = std::async(std::launch::async, [&] {
        bool pending = listener.CanRead(-1);
        return std::make_pair(pending, listener.LastError());
    });
    std::this_thread::sleep_for(100ms);  // most likely waiting by now
    listener.Close();
    ASSERT_EQ(waiter.wait_for(30s), std::future_status::ready) << "the wait went on after the close";
    auto [pending, error] = waiter.get();
    EXPECT_FALSE(pending);
    EXPECT_EQ(error, platform::ErrClosed);
    EXPECT_FALSE(listener.CanRead(-1));  // closed before the wait: false at once
}

TEST(TcpSocket, SendingToAVanishedPeerGivesAnError) {
    SocketPair pair;
    pair.client.Close();
    std::string block(65536, 'z');
    int error = 0;
    // Without MSG_NOSIGNAL the process would die of SIGPIPE here.
    for (int i = 0; i < 200 && error == 0; ++i) {
        pair.server.SendString(block);
        error = pair.server.LastError();
    }
    EXPECT_NE(error, 0);
}

TEST(TcpSocket, ClosingAfterALargeSendDeliversEverything) {
    // The listener lingers with 0 seconds, which would turn a close of an
    // accepted socket into a reset that drops unsent bytes.
    TcpSocket listener;
    listener.SetLinger(true, 10);
    listener.Bind("127.0.0.1", "0");
    listener.Listen();
    ASSERT_EQ(listener.LastError(), 0);
    TcpSocket client;
    client.Connect("127.0.0.1", std::to_string(listener.LocalPort()));
    ASSERT_TRUE(listener.CanRead(20000));
    const std::size_t size = 8 * 1024 * 1024;
    auto sender = std::async(std::launch::async, [&] {
        TcpSocket server;
        server.TakeOver(listener.Accept());
        server.SendString(std::string(size, 'q'));
        int error = server.LastError();
        server.Close();
        return error;
    });
    std::string received = client.RecvExact(size + 1, 60000);
    EXPECT_EQ(sender.get(), 0);
    EXPECT_EQ(received.size(), size);
    EXPECT_EQ(client.LastError(), platform::ErrClosed);
}

TEST(TcpSocket, EmptyAddressListensOnAllInterfaces) {
    TcpSocket listener;
    listener.Bind("", "0");
    listener.Listen();
    ASSERT_EQ(listener.LastError(), 0);
    EXPECT_EQ(listener.LocalAddress(), "0.0.0.0");
    TcpSocket client;
    client.Connect("127.0.0.1", std::to_string(listener.LocalPort()));
    EXPECT_EQ(client.LastError(), 0);
    EXPECT_TRUE(listener.CanRead(20000));
}

TEST(TcpSocket, FailedBindLeavesAnUnusableListenerThatWaitsFullTime) {
    TcpSocket holder;
    holder.Bind("127.0.0.1", "0");
    holder.Listen();
    ASSERT_EQ(holder.LastError(), 0);

    TcpSocket listener;
    listener.Bind("127.0.0.1", std::to_string(holder.LocalPort()));
    EXPECT_NE(listener.LastError(), 0);
    listener.Listen();  // must not listen on a port of the system's choosing
    EXPECT_NE(listener.LastError(), 0);
    EXPECT_EQ(listener.LocalPort(), 0);

    for (int i = 0; i < 2; ++i) {
        auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(listener.CanRead(300));
        EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms) << "the wait returned early";
    }
    TcpSocket closed;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(closed.CanRead(300));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 290ms);
}

TEST(TcpSocket, SendWithoutProgressFailsAfterTheSendLimit) {
    SocketPair pair;
    pair.server.SetSendTimeout(500);
    // The client never reads: once both sides' buffers are full, no byte
    // moves any more.
    const std::string piece(1 << 20, 'x');
    const auto begin = std::chrono::steady_clock::now();
    for (int i = 0; i < 256 && pair.server.LastError() == 0; ++i) pair.server.SendString(piece);
    EXPECT_EQ(pair.server.LastError(), platform::ErrTimeout);
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 20s);
}

TEST(TcpSocket, AwaitInputBuffersWhatArrivesOrTimesOut) {
    SocketPair pair;
    EXPECT_FALSE(pair.server.AwaitInput(100));
    EXPECT_EQ(pair.server.LastError(), platform::ErrTimeout);

    pair.client.SendString("GET / HTTP/1.1\r\n");
    EXPECT_TRUE(pair.server.AwaitInput(20000));
    EXPECT_TRUE(pair.server.AwaitInput(0));  // buffered already
    EXPECT_EQ(pair.server.RecvLine(0), "GET / HTTP/1.1");

    pair.client.Close();
    EXPECT_FALSE(pair.server.AwaitInput(20000));
    EXPECT_EQ(pair.server.LastError(), platform::ErrClosed);
}
