/*
 * Runs the event poller and the non-blocking socket calls against real loopback TCP connections. A
 * Listener takes a port the system picks, a Connection pairs a blocking client with the accepted
 * non-blocking end, and the poller watches the server's end or the listener under a token the test
 * chooses. The tests act on the client, look for the token with EventOf, and then check what the
 * next accept, receive or send returns. EventOf drops events of other tokens, so a test that needs
 * silence from every socket calls Wait itself.
 */
#include "platform/EventPoller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/FileStream.h"
#include "platform/SocketIo.h"
#include "platform/TcpSocket.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"

using platform::EventPoller;
using platform::IoResult;
using platform::IoStatus;
using platform::PollEvent;
using platform::PollRead;
using platform::PollWrite;
using platform::SocketHandle;
using platform::TcpSocket;
using namespace std::chrono_literals;

namespace {

// Only a failing check should last this long. Checks that something stays quiet pass a shorter
// time, because they wait it out whenever they succeed.
constexpr int Patience = 5000;  // ms for anything that should happen at once

// Port "0" lets the system pick a free port, so test programs running side by side do not collide.
// The constructor uses EXPECT because ASSERT returns from its function, which a constructor does
// not allow.
struct Listener {
    TcpSocket socket;
    Listener() {
        socket.Bind("127.0.0.1", "0");
        socket.Listen();  // non-blocking from now on
        EXPECT_EQ(socket.LastError(), 0);
    }
    std::string Port() const { return std::to_string(socket.LocalPort()); }
};

// A blocking client and the server's end taken with AcceptPending (non-blocking).
struct Connection {
    TcpSocket client, server;
    explicit Connection(Listener& listener) {
        client.Connect("127.0.0.1", listener.Port());
        EXPECT_EQ(client.LastError(), 0);
        platform::AcceptedPeer peer = platform::AcceptPending(listener.socket.Handle());
        // The client's connect can return before the connection is ready to be accepted, so one
        // WouldBlock is no failure: wait until the listener is readable, then try once more.
        if (peer.status == IoStatus::WouldBlock && listener.socket.CanRead(Patience))
            peer = platform::AcceptPending(listener.socket.Handle());
        EXPECT_EQ(peer.status, IoStatus::Done) << peer.error;
        // The TcpSocket owns the accepted handle from here and closes it with the Connection.
        server.TakeOver(peer.socket, peer.address, peer.port);
    }
    SocketHandle Server() const { return server.Handle(); }
};

// The first event of `token` within the time limit; the other tokens' events are passed over.
std::optional<PollEvent> EventOf(EventPoller& poller, std::uint64_t token, int timeoutMs = Patience) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    std::vector<PollEvent> events;
    for (auto now = std::chrono::steady_clock::now(); now < end; now = std::chrono::steady_clock::now()) {
        // The time left is worked out anew for each wait, so events of other tokens cannot stretch
        // the limit: with 5000 ms and a foreign event after 1200 ms, the next wait gets 3800 ms at
        // most. Under 1 ms left rounds down to 0, and the loop then polls until the end.
        poller.Wait(events, static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(end - now).count()));
        for (const PollEvent& event : events)
            if (event.token == token) return event;
    }
    return std::nullopt;
}

// The bytes a blocking client receives until it has `size` (or the time is up).
std::string ReceiveAll(TcpSocket& client, std::size_t size) {
    std::string received;
    while (received.size() < size) {
        std::string piece = client.RecvAvailable(Patience);
        // An empty piece means nothing more came, so the result may be short and callers must
        // compare it. It may also exceed `size`, as the last piece is appended whole.
        if (piece.empty()) break;
        received += piece;
    }
    return received;
}

// The letters step by 7, giving a, h, o, v, c, and repeat after 26 bytes; i / 251 shifts them by
// one more every 251 bytes. Byte 251 is thus 'q' where the step alone gives 'p', so a lost or
// doubled run of 26 bytes still shows in a comparison.
std::string Pattern(std::size_t size) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
    return bytes;
}

}  // namespace

TEST(EventPoller, ListenerReportsConnectionsAndAcceptTakesEachOnce) {
    EventPoller poller;
    ASSERT_TRUE(poller.Valid());
    Listener listener;
    // Shared listeners are added exclusively; that must not cost a report.
    ASSERT_TRUE(poller.Add(listener.socket.Handle(), PollRead, 7, true));
    // No client has connected yet, so any report here would be false.
    EXPECT_FALSE(EventOf(poller, 7, 100));

    TcpSocket client;
    client.Connect("127.0.0.1", listener.Port());
    ASSERT_EQ(client.LastError(), 0);
    std::optional<PollEvent> event = EventOf(poller, 7);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);
    EXPECT_FALSE(event->failed);

    platform::AcceptedPeer peer = platform::AcceptPending(listener.socket.Handle());
    ASSERT_EQ(peer.status, IoStatus::Done) << peer.error;
    TcpSocket server;
    server.TakeOver(peer.socket, peer.address, peer.port);
    EXPECT_EQ(peer.address, "127.0.0.1");
    EXPECT_EQ(peer.port, client.LocalPort());
    // Already non-blocking: a receive with nothing there returns at once.
    char byte = 0;
    EXPECT_EQ(platform::ReceiveSome(peer.socket, &byte, 1).status, IoStatus::WouldBlock);
    // The only pending connection has been taken: a second accept must find none, and the listener
    // must fall quiet.
    EXPECT_EQ(platform::AcceptPending(listener.socket.Handle()).status, IoStatus::WouldBlock);
    EXPECT_FALSE(EventOf(poller, 7, 100));

    // A new token for the exclusive registration is what the next connection reports.
    ASSERT_TRUE(poller.Modify(listener.socket.Handle(), PollRead, 8));
    TcpSocket second;
    second.Connect("127.0.0.1", listener.Port());
    event = EventOf(poller, 8);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);
    peer = platform::AcceptPending(listener.socket.Handle());
    ASSERT_EQ(peer.status, IoStatus::Done);
    // No TcpSocket took this handle over, so the test closes it itself.
    TcpSocket::CloseHandle(peer.socket);
}

TEST(EventPoller, ConnectionFromWritableToDataToThePeersEnd) {
    EventPoller poller;
    Listener listener;
    Connection connection(listener);
    ASSERT_TRUE(poller.Add(connection.Server(), PollRead | PollWrite, 1));
    std::optional<PollEvent> event = EventOf(poller, 1);
    ASSERT_TRUE(event);
    // A fresh connection has room to send and nothing to read.
    EXPECT_TRUE(event->writable);
    EXPECT_FALSE(event->readable);

    // Interest in writing has to go first: the socket is still writable, and EventOf could
    // otherwise return before "hello" arrives.
    ASSERT_TRUE(poller.Modify(connection.Server(), PollRead, 1));
    connection.client.SendString("hello");
    event = EventOf(poller, 1);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);
    EXPECT_FALSE(event->writable);
    char buffer[64];
    IoResult got = platform::ReceiveSome(connection.Server(), buffer, sizeof buffer);
    ASSERT_EQ(got.status, IoStatus::Done);
    EXPECT_EQ(std::string(buffer, got.bytes), "hello");
    // With the buffer shown to be empty, the next event can only come from the client's close, not
    // from leftover bytes.
    EXPECT_EQ(platform::ReceiveSome(connection.Server(), buffer, sizeof buffer).status, IoStatus::WouldBlock);

    connection.client.Close();
    event = EventOf(poller, 1);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);  // so that a loop reading only on `readable` finds the end
    EXPECT_EQ(platform::ReceiveSome(connection.Server(), buffer, sizeof buffer).status, IoStatus::Closed);
}

TEST(EventPoller, WakeFromAnotherThreadEndsAWaitForever) {
    EventPoller poller;
    Listener listener;
    Connection watchdog(listener);  // ends the wait should the wake be lost
    ASSERT_TRUE(poller.Add(watchdog.Server(), PollRead, 99));
    std::promise<void> returned;
    std::thread waker([&] {
        poller.Wake();
        // The wait below has no time limit. If the wake is lost, this byte ends it after 10 s
        // under token 99, and the test fails instead of hanging.
        if (returned.get_future().wait_for(10s) == std::future_status::timeout) watchdog.client.SendString("!");
    });
    std::vector<PollEvent> events;
    const auto start = std::chrono::steady_clock::now();
    poller.Wait(events, -1);
    const auto waited = std::chrono::steady_clock::now() - start;
    // Must come before the join, or the waker would sit out its 10 s first.
    returned.set_value();
    waker.join();
    EXPECT_TRUE(events.empty());
    // 5 s lies well below the watchdog's 10 s, which tells a wake from a rescue. The wake may also
    // come before the wait starts and must still end it.
    EXPECT_LT(waited, 5s);

    // Many wakes are taken by one wait, after which a wait lasts its time again.
    for (int i = 0; i < 1000; ++i) poller.Wake();
    poller.Wait(events, Patience);
    EXPECT_TRUE(events.empty());
    const auto quiet = std::chrono::steady_clock::now();
    poller.Wait(events, 200);
    EXPECT_TRUE(events.empty());
    // Asking for 200 ms and accepting 150 leaves slack for coarse timers.
    EXPECT_GE(std::chrono::steady_clock::now() - quiet, 150ms);
}

TEST(EventPoller, NoWakeIsLostWhileWakesRaceTheWaiter) {
    // Two threads wake the poller as fast as they can while it waits and
    // wakes again; afterwards one more wake must still end a wait at once.
    // A wake taken between the waiter's clearing of its flag and its draining
    // of the counter would leave every later wake silent.
    platform::EventPoller poller;
    ASSERT_TRUE(poller.Valid());
    std::atomic<bool> hammering{true}, waiting{true};
    std::atomic<int> rounds{0}, lastSeen{0}, posted{0};
    std::thread waiter([&] {
        std::vector<platform::PollEvent> events;
        while (waiting.load()) {
            // The 10 s exceed the 1.5 s of hammering and the 3 s of grace together, so a wait that
            // merely times out cannot pass for one that was woken.
            poller.Wait(events, 10000);
            lastSeen.store(posted.load());
            ++rounds;
        }
    });
    std::vector<std::thread> wakers;
    for (int i = 0; i < 2; ++i)
        wakers.emplace_back([&] {
            while (hammering.load()) {
                // Counted before the wake, so that a waiter ended by this wake already reads its
                // number.
                ++posted;
                poller.Wake();
            }
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    hammering = false;
    for (auto& waker : wakers) waker.join();
    // The wakers have been joined, so this is the highest number. lastSeen reaches it only if the
    // waiter comes out of a wait after this point.
    const int lastPosted = ++posted;
    poller.Wake();
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (lastSeen.load() < lastPosted && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_GE(lastSeen.load(), lastPosted) << "a wake was lost after " << rounds.load() << " rounds";
    // Cleared before the wake, so the woken waiter sees it and leaves instead of waiting again.
    waiting = false;
    poller.Wake();
    waiter.join();
}

TEST(EventPoller, NoInterestAndRemovedSocketsStayQuiet) {
    EventPoller poller;
    Listener listener;
    Connection a(listener), b(listener), c(listener);
    ASSERT_TRUE(poller.Add(a.Server(), PollRead, 1));
    ASSERT_TRUE(poller.Add(b.Server(), PollRead, 2));
    ASSERT_TRUE(poller.Add(c.Server(), PollRead, 3));

    b.client.SendString("x");
    ASSERT_TRUE(EventOf(poller, 2));
    // Interest 0 keeps the socket registered but silent, even with its byte unread.
    ASSERT_TRUE(poller.Modify(b.Server(), 0, 2));
    EXPECT_FALSE(EventOf(poller, 2, 200));
    ASSERT_TRUE(poller.Modify(b.Server(), PollRead, 20));
    std::optional<PollEvent> event = EventOf(poller, 20);  // the byte is still there
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);

    // The others keep their own tokens once one leaves.
    poller.Remove(a.Server());
    a.client.SendString("more");
    c.client.SendString("y");
    event = EventOf(poller, 3);
    ASSERT_TRUE(event);
    EXPECT_TRUE(event->readable);
    ASSERT_TRUE(poller.Modify(b.Server(), 0, 20));
    ASSERT_TRUE(poller.Modify(c.Server(), 0, 3));
    std::vector<PollEvent> events;
    // All three server ends now have unread data: one is removed, two have no interest. Wait is
    // called directly so that an event under any token fails the test.
    poller.Wait(events, 200);
    EXPECT_TRUE(events.empty()) << events.front().token;
    EXPECT_FALSE(poller.Modify(a.Server(), PollRead, 1));
}

// A socket forgotten and then closed leaves the poller: a new socket that
// gets its number is added afresh and heard of with its own token alone.
TEST(EventPoller, AForgottenSocketLeavesWithItsClose) {
    EventPoller poller;
    Listener listener;
    // Held by pointer so that the connection can be closed while the poller lives on.
    auto first = std::make_unique<Connection>(listener);
    const SocketHandle number = first->Server();
    ASSERT_TRUE(poller.Add(number, PollRead, 1));
    first->client.SendString("x");
    ASSERT_TRUE(EventOf(poller, 1));
    poller.Forget(number);
    EXPECT_FALSE(poller.Modify(number, PollRead, 1));
    first.reset();  // closes both ends

    Connection second(listener);
    ASSERT_TRUE(poller.Add(second.Server(), PollRead, 2));
    second.client.SendString("y");
    std::vector<PollEvent> events;
    poller.Wait(events, Patience);
    // Exactly one event is allowed: one with token 1 would mean the old registration outlived its
    // socket.
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events.front().token, 2u);
}

TEST(EventPoller, SendSomeFillsTheSocketThenWritableAgainOnceThePeerReads) {
    const std::size_t pieces[] = {4096, 65536, 1 << 20};
    for (std::size_t piece : pieces) {
        SCOPED_TRACE(piece);
        EventPoller poller;
        Listener listener;
        Connection connection(listener);
        const std::string bytes = Pattern(piece);
        std::string sent;
        for (;;) {
            // A bound of 256 MiB, so that a socket that never reports WouldBlock fails the test
            // instead of using up memory.
            ASSERT_LT(sent.size(), std::size_t{256} << 20) << "the socket never filled";
            IoResult result = platform::SendSome(connection.Server(), bytes.data(), bytes.size());
            if (result.status == IoStatus::WouldBlock) break;
            ASSERT_EQ(result.status, IoStatus::Done) << result.error;
            ASSERT_GT(result.bytes, 0u);
            ASSERT_LE(result.bytes, bytes.size());
            // A send may take only part of the piece. If 40000 of 65536 bytes go, those 40000 are
            // recorded and the next call starts the piece again, so `sent` stays equal to the
            // stream.
            sent.append(bytes, 0, result.bytes);
        }
        // Added only once the socket is full, so the writable event depends on the client's
        // reading.
        ASSERT_TRUE(poller.Add(connection.Server(), PollWrite, 5));
        const std::string received = ReceiveAll(connection.client, sent.size());
        EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes arrived";
        std::optional<PollEvent> event = EventOf(poller, 5);
        ASSERT_TRUE(event);
        EXPECT_TRUE(event->writable);
        EXPECT_EQ(platform::SendSome(connection.Server(), bytes.data(), bytes.size()).status, IoStatus::Done);
    }
}

TEST(EventPoller, SendSomeToAPeerThatIsGoneReadsAsClosed) {
    EventPoller poller;
    Listener listener;
    Connection connection(listener);
    ASSERT_TRUE(poller.Add(connection.Server(), PollRead, 1));
    connection.client.Close();
    ASSERT_TRUE(EventOf(poller, 1));
    // The first send may still be taken; the peer's reset ends the next (no SIGPIPE kills us).
    const std::string bytes(1000, 'z');
    IoResult result;
    // Up to 50 rounds of at most 20 ms, about 1 s in all, give the peer's reset time to arrive.
    for (int i = 0; i < 50; ++i) {
        result = platform::SendSome(connection.Server(), bytes.data(), bytes.size());
        if (result.status != IoStatus::Done) break;
        std::vector<PollEvent> events;
        poller.Wait(events, 20);
    }
    EXPECT_EQ(result.status, IoStatus::Closed) << result.error;
}

TEST(EventPoller, SendFileSomeSendsFromTheFilesPosition) {
    testsupport::TempFolder folder;
    const std::string content = Pattern(300000);
    platform::FileStream file(folder.Write("body.bin", content));
    Listener listener;
    Connection connection(listener);
    if (testsupport::OnWindows) {
        EXPECT_EQ(platform::SendFileSome(connection.Server(), file, 10).status, IoStatus::Unsupported);
        GTEST_SKIP() << "Windows sends no file itself: the caller reads pieces";
    }
    char head[10];
    // Moves the file's position to 10, so the send must start there and deliver 299990 of the
    // 300000 bytes.
    ASSERT_EQ(file.Read(head, sizeof head), 10);
    EventPoller poller;
    ASSERT_TRUE(poller.Add(connection.Server(), PollWrite, 1));
    // Asks for more than is left: the calls stop with 0 bytes at the file's end.
    std::string received;
    std::size_t sent = 0;
    for (;;) {
        IoResult result = platform::SendFileSome(connection.Server(), file, std::int64_t{1} << 40);
        if (result.status == IoStatus::WouldBlock) {
            // The peer reads until there is room again.
            do {
                const std::string piece = connection.client.RecvAvailable(Patience);
                // Nothing arriving although the socket is full would make this loop endless, so it
                // ends the test.
                ASSERT_FALSE(piece.empty());
                received += piece;
            } while (!EventOf(poller, 1, 20));
            continue;
        }
        ASSERT_EQ(result.status, IoStatus::Done) << result.error;
        if (result.bytes == 0) break;
        sent += result.bytes;
    }
    EXPECT_EQ(sent, content.size() - 10);
    EXPECT_EQ(file.Position(), static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(file.Read(head, sizeof head), 0);
    // The client cannot have received more than was sent, so this unsigned difference cannot wrap.
    received += ReceiveAll(connection.client, sent - received.size());
    EXPECT_TRUE(received == content.substr(10)) << received.size() << " bytes arrived";
}

TEST(EventPoller, RaiseDescriptorLimitLeavesRoomForManyConnections) {
    // Only a lower bound is checked, as the limit reached depends on the host.
    EXPECT_GE(platform::RaiseDescriptorLimit(), 1024);
}
