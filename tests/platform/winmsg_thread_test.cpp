// The window-message bus between the threads of one process: lookups, sends
// and posts that need no helper process, so that they run on every host.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/winmsg.h"

using namespace platform;

namespace {

// A class of this test program's own, so that no other program's windows
// (for example a running Quarnel's) are ever found.
const std::string TestWindowClass = "VireonTestWindow" + std::to_string(CurrentProcessId());

class WinMsgThreadTest : public ::testing::Test {};

TEST_F(WinMsgThreadTest, FindsWindowsByClassAndTitleIgnoringCase) {
    WindowHandle handle;
    {
        MessageWindow window(TestWindowClass, nullptr);
        handle = window.Handle();
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(window.ClassName(), TestWindowClass);
        EXPECT_EQ(FindTopWindow(TestWindowClass, ""), handle);  // created with an empty title

        ASSERT_TRUE(window.SetTitle("Alpha Endpoint"));
        EXPECT_EQ(FindTopWindow(AsciiLower(TestWindowClass), "ALPHA endpoint"), handle);
        EXPECT_EQ(FindTopWindow("OtherClass", "Alpha Endpoint"), 0u);
        EXPECT_EQ(FindTopWindow(TestWindowClass, "Alpha"), 0u);
        EXPECT_EQ(WindowTitle(handle), "Alpha Endpoint");
        EXPECT_EQ(WindowProcess(handle), CurrentProcessId());

        ASSERT_TRUE(window.SetTitle("Beta"));
        EXPECT_EQ(FindTopWindow(TestWindowClass, "Alpha Endpoint"), 0u);
        EXPECT_EQ(FindTopWindow(TestWindowClass, "beta"), handle);
        EXPECT_TRUE(WindowExists(handle));
    }
    EXPECT_FALSE(WindowExists(handle));
    EXPECT_EQ(FindTopWindow(TestWindowClass, "Beta"), 0u);
    EXPECT_EQ(WindowTitle(handle), "");
    EXPECT_EQ(WindowProcess(handle), 0u);
    EXPECT_FALSE(SendWindowMessage(handle, WM_USER, 0, 0, nullptr, 1000).delivered);
}

TEST_F(WinMsgThreadTest, SentMessageIsHandledOnlyWhileTheOwnerPumps) {
    std::atomic<int> calls{0};
    std::atomic<WindowHandle> handle{0};
    std::atomic<bool> pump{false}, stop{false};
    std::thread owner([&] {
        MessageWindow window(TestWindowClass, [&](const WindowMessage& m) -> std::intptr_t {
            ++calls;
            return m.lParam * 3;
        });
        handle = window.Handle();
        while (!stop) {
            if (pump) {
                window.WaitForMessage(20);
                while (auto m = window.Peek()) window.Dispatch(*m);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    });
    while (handle == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    // Not pumping: the send runs out of time and the procedure never runs.
    SendResult late = SendWindowMessage(handle, WM_USER + 1, 0, 7, nullptr, 300);
    EXPECT_FALSE(late.delivered);
    pump = true;
    SendResult sent = SendWindowMessage(handle, WM_USER + 1, 0, 7, nullptr, 10000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 21);
    EXPECT_EQ(sent.receiverProcess, CurrentProcessId());
    // The message whose sender gave up was dropped, not handled late.
    EXPECT_EQ(calls.load(), 1);
    stop = true;
    owner.join();
}

TEST_F(WinMsgThreadTest, SendersBeyondTheBacklogGetThroughOnceTheOwnerPumps) {
    // More senders than the window's backlog holds: the later ones wait in
    // their connect until the owner's pumping makes room.
    constexpr int Senders = 160;
    std::atomic<int> calls{0};
    std::atomic<WindowHandle> handle{0};
    std::atomic<bool> pump{false};
    std::thread owner([&] {
        MessageWindow window(TestWindowClass, [&](const WindowMessage& m) -> std::intptr_t {
            ++calls;
            return m.lParam + 1;
        });
        handle = window.Handle();
        while (!pump) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        while (calls < Senders) {
            window.WaitForMessage(1000);
            while (auto m = window.Peek()) window.Dispatch(*m);
        }
    });
    while (handle == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<int> delivered{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < Senders; ++i) {
        senders.emplace_back([&, i] {
            SendResult sent = SendWindowMessage(handle, WM_USER, 0, i, nullptr, 60000);
            if (sent.delivered && sent.result == i + 1) ++delivered;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the backlog is full by then
    pump = true;
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(delivered, Senders);
    if (calls < Senders) calls = Senders;  // lets the owner end after a failure
    owner.join();
}

TEST_F(WinMsgThreadTest, SendToOwnWindowOnTheSameThreadCallsTheProcedure) {
    MessageWindow window(TestWindowClass, [](const WindowMessage& m) -> std::intptr_t { return m.lParam + 1; });
    SendResult sent = SendWindowMessage(window.Handle(), WM_USER, 0, 41, nullptr, 1000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 42);
}

TEST_F(WinMsgThreadTest, PostedMessagesComeBackInOrderFromAnyThread) {
    MessageWindow window(TestWindowClass, nullptr);
    EXPECT_FALSE(window.Peek().has_value());
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) window.Post(WM_USER + 5, static_cast<std::uintptr_t>(i), 0);
    });
    poster.join();
    EXPECT_TRUE(window.WaitForMessage(0));
    for (int i = 0; i < 3; ++i) {
        auto m = window.Peek();
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->window, window.Handle());
        EXPECT_EQ(m->message, WM_USER + 5);
        EXPECT_EQ(m->wParam, static_cast<std::uintptr_t>(i));
        EXPECT_EQ(window.Dispatch(*m), 0);  // default procedure
    }
    EXPECT_FALSE(window.Peek().has_value());
}

}  // namespace
