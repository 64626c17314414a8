// The client's wait for an answer, against a peer endpoint on another thread
// of the test itself, so that it runs on every host: an answer wakes the wait
// at once, and an answer that does not come in time ends it at its limit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "server/search/ProcessCommunicator.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t StopPeer = platform::WM_USER + 100;

enum class PeerAnswer {
    Soon,     // echoes the query 21 to 29 ms after it came, when the client is sure to wait
    Late,     // echoes it only after LateMs
    Never,    // accepts the query and stays silent
    Chatter,  // sends data with another tag every few milliseconds, never the answer
};

constexpr int LateMs = 600;

double MillisecondsSince(Clock::time_point then) {
    return std::chrono::duration<double, std::milli>(Clock::now() - then).count();
}

// A peer endpoint, named after this test program, on a thread of its own.
// It accepts every WM_COPYDATA and answers as `answer` says.
class ThreadPeer {
public:
    explicit ThreadPeer(PeerAnswer answer) : answer_(answer) {
        std::promise<void> created;
        std::future<void> ready = created.get_future();
        thread_ = std::thread([this, &created] { Run(created); });
        ready.wait();
    }
    ~ThreadPeer() {
        if (window_) window_->Post(StopPeer, 0, 0);
        thread_.join();
    }
    ThreadPeer(const ThreadPeer&) = delete;
    ThreadPeer& operator=(const ThreadPeer&) = delete;

    static std::string Title() { return "VireonTestPeer" + std::to_string(platform::CurrentProcessId()); }
    // When the peer began to send its latest answer.
    Clock::time_point AnswerBegan() const { return Clock::time_point(Clock::duration(answerBegan_.load())); }

private:
    std::intptr_t Procedure(const platform::WindowMessage& m) {
        if (m.message == StopPeer) stop_ = true;
        if (m.message != platform::WM_COPYDATA) return 0;
        client_ = static_cast<platform::WindowHandle>(m.wParam);
        query_.assign(m.copyData, m.copyData + m.copySize);
        // Odd delays that change from query to query, so that no wait that
        // looks at intervals keeps in step with the answers.
        ++queries_;
        const int delayMs = answer_ == PeerAnswer::Late ? LateMs : 21 + 2 * (queries_ % 5);
        due_ = Clock::now() + std::chrono::milliseconds(delayMs);
        return 1;
    }

    void Run(std::promise<void>& created) {
        window_ = std::make_unique<platform::MessageWindow>(
            RPC_WINDOW_CLASS, [this](const platform::WindowMessage& m) { return Procedure(m); });
        window_->SetTitle(Title());
        created.set_value();
        while (!stop_) {
            window_->WaitForMessage(WaitMs());
            while (std::optional<platform::WindowMessage> m = window_->Peek()) window_->Dispatch(*m);
            if (client_ != 0 && Clock::now() >= due_) Answer();
        }
        window_.reset();
    }

    // Until the answer is due; a chattering peer wakes every few milliseconds.
    int WaitMs() const {
        if (client_ == 0 || answer_ == PeerAnswer::Never) return -1;
        if (answer_ == PeerAnswer::Chatter) return 5;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due_ - Clock::now()).count();
        return static_cast<int>(std::max<std::int64_t>(left, 0));
    }

    void Answer() {
        if (answer_ == PeerAnswer::Never) return;
        const bool chatter = answer_ == PeerAnswer::Chatter;
        platform::CopyData copy{chatter ? RPC_DATA_TAG + 1 : RPC_DATA_TAG, query_.empty() ? nullptr : query_.data(),
                                static_cast<std::uint32_t>(query_.size())};
        answerBegan_ = Clock::now().time_since_epoch().count();
        // Short: a client that has stopped waiting does not pump any more.
        platform::SendWindowMessage(client_, platform::WM_COPYDATA, window_->Handle(), 0, &copy, 100);
        if (!chatter) client_ = 0;
    }

    PeerAnswer answer_;
    std::thread thread_;
    std::unique_ptr<platform::MessageWindow> window_;
    bool stop_ = false;
    platform::WindowHandle client_ = 0;
    std::vector<std::uint8_t> query_;
    int queries_ = 0;
    Clock::time_point due_;
    std::atomic<Clock::rep> answerBegan_{0};
};

// A client endpoint as a search makes it, recording what OnData gets.
struct Client {
    TCommunicator endpoint;
    int calls = 0;
    std::string bytes;
    Client() {
        endpoint.SetName(ClientEndpointName(endpoint));
        endpoint.OnData = [this](TCommunicator&, const std::string&, const std::vector<std::uint8_t>& buf) {
            ++calls;
            bytes.assign(buf.begin(), buf.end());
        };
    }
};

TEST(WaitForAnswerTest, AnAnswerWakesTheWaitAtOnce) {
    ThreadPeer peer(PeerAnswer::Soon);
    // A wait that looked for the answer every 10 ms would end within 2 ms of
    // the answer for about a fifth of the exchanges; one that wakes on it
    // does so for nearly all. A busy machine delays some of them by a time
    // slice or more, so a third is asked for.
    constexpr int Exchanges = 30;
    int atOnce = 0;
    for (int i = 0; i < Exchanges; ++i) {
        Client client;
        const std::string query = "query " + std::to_string(i);
        const std::uint32_t start = platform::TickCount();
        ASSERT_TRUE(client.endpoint.SendText(ThreadPeer::Title(), query));
        ASSERT_TRUE(client.endpoint.WaitForAnswer(start, 10000));
        if (MillisecondsSince(peer.AnswerBegan()) < 2.0) ++atOnce;
        EXPECT_EQ(client.calls, 1);
        EXPECT_EQ(client.bytes, query);
    }
    EXPECT_GE(atOnce, Exchanges / 3) << "exchanges whose wait ended within 2 ms of the answer's send";
}

// The wait ends when its limit has passed, not before and not much later,
// whatever else arrives meanwhile.
TEST(WaitForAnswerTest, WithoutAnAnswerInTimeTheWaitEndsAtItsLimit) {
    constexpr std::uint16_t LimitMs = 200;
    for (PeerAnswer answer : {PeerAnswer::Never, PeerAnswer::Late, PeerAnswer::Chatter}) {
        SCOPED_TRACE(static_cast<int>(answer));
        ThreadPeer peer(answer);
        Client client;
        const Clock::time_point began = Clock::now();
        const std::uint32_t start = platform::TickCount();
        ASSERT_TRUE(client.endpoint.SendText(ThreadPeer::Title(), "query"));
        EXPECT_FALSE(client.endpoint.WaitForAnswer(start, LimitMs));
        const double waited = MillisecondsSince(began);
        EXPECT_GE(waited, LimitMs - 16);  // Windows' tick count moves in steps of up to 16 ms
        EXPECT_LT(waited, LimitMs + 150);
        EXPECT_EQ(client.calls, 0);
    }
}

}  // namespace
