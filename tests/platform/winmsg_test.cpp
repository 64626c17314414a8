// The window-message bus between threads and between real processes, each
// test in its own private runtime folder.

#include "platform/winmsg.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <vector>

#include "tests/support/PeerProcess.h"

using namespace platform;
using testsupport::PeerProcess;
using testsupport::PrivateFolders;

namespace {

// Exercises the window-message bus by creating windows here or in a helper process, finding them
// by class and title, and sending or posting messages to them. A send runs the window's procedure
// and hands its return value back to the sender, or reports that it was not delivered once its
// time limit passes. When the window belongs to another thread, that thread has to pump with
// WaitForMessage, Peek and Dispatch before a send can complete. Tests with a helper first read its
// ready line for the handle, then compare what it prints with what was sent.
const std::string kPeer = std::string(VIREON_BIN_DIR) + "/winmsg_peer";

// Folds each byte in by xor and then a multiplication that wraps at 32 bits, which is FNV-1a. The
// loop variable is unsigned so that bytes above 127 are not sign-extended, which would change the
// sum. An empty string yields the start value 2166136261, and the peer's "sum=" has to agree with
// that too.
std::uint32_t Checksum(const std::string& data) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : data) h = (h ^ c) * 16777619u;
    return h;
}

// Starts a peer and reads its "ready <handle> <pid>" line.
WindowHandle StartPeer(PeerProcess& peer) {
    auto line = peer.ReadLine();
    // Searching backwards from position 0 can match only at the very start of the line, so this is
    // a prefix test. A missing or different line gives handle 0, which the callers reject with
    // ASSERT_NE before using it.
    if (!line || line->rfind("ready ", 0) != 0) return 0;
    // Skips the six characters of "ready "; stoul then stops at the blank before the process id,
    // so "ready 12 345" gives 12.
    return static_cast<WindowHandle>(std::stoul(line->substr(6)));
}

class WinMsgTest : public ::testing::Test {
protected:
    // Built before the test body runs and destroyed after the body's locals, so windows and peers
    // are gone before the folders they used.
    PrivateFolders folders;
};

TEST_F(WinMsgTest, FindsWindowsByClassAndTitleIgnoringCase) {
    // Declared outside the inner block so that the handle can still be tried after the window is
    // destroyed.
    WindowHandle handle;
    {
        MessageWindow window("TPUtilWindow", nullptr);
        handle = window.Handle();
        EXPECT_NE(handle, 0u);
        EXPECT_EQ(window.ClassName(), "TPUtilWindow");
        EXPECT_EQ(FindTopWindow("TPUtilWindow", ""), handle);  // created with an empty title

        ASSERT_TRUE(window.SetTitle("Alpha Endpoint"));
        EXPECT_EQ(FindTopWindow("tputilwindow", "ALPHA endpoint"), handle);
        EXPECT_EQ(FindTopWindow("OtherClass", "Alpha Endpoint"), 0u);
        // The whole title has to match; the beginning of it is not enough.
        EXPECT_EQ(FindTopWindow("TPUtilWindow", "Alpha"), 0u);
        EXPECT_EQ(WindowTitle(handle), "Alpha Endpoint");
        EXPECT_EQ(WindowProcess(handle), static_cast<std::uint32_t>(::getpid()));

        ASSERT_TRUE(window.SetTitle("Beta"));
        // A new title replaces the old one for lookups, while the handle stays the same.
        EXPECT_EQ(FindTopWindow("TPUtilWindow", "Alpha Endpoint"), 0u);
        EXPECT_EQ(FindTopWindow("TPUtilWindow", "beta"), handle);
        EXPECT_TRUE(WindowExists(handle));
    }
    // A handle that outlived its window is not an error: the queries answer false, an empty title
    // and process 0, and a send simply comes back undelivered.
    EXPECT_FALSE(WindowExists(handle));
    EXPECT_EQ(FindTopWindow("TPUtilWindow", "Beta"), 0u);
    EXPECT_EQ(WindowTitle(handle), "");
    EXPECT_EQ(WindowProcess(handle), 0u);
    EXPECT_FALSE(SendWindowMessage(handle, WM_USER, 0, 0, nullptr, 1000).delivered);
}

TEST_F(WinMsgTest, SentMessageIsHandledOnlyWhileTheOwnerPumps) {
    std::atomic<int> calls{0};
    // Stays 0 until the owner thread has created its window; the main thread waits for that before
    // it sends.
    std::atomic<WindowHandle> handle{0};
    std::atomic<bool> pump{false}, stop{false};
    std::thread owner([&] {
        MessageWindow window("TPUtilWindow", [&](const WindowMessage& m) -> std::intptr_t {
            ++calls;
            return m.lParam * 3;
        });
        handle = window.Handle();
        while (!stop) {
            if (pump) {
                // The short limit brings the loop back to check `stop`, so the join at the end
                // does not hang when no more messages come.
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
    // The same message again, now with the owner pumping: the procedure returns 7 * 3 = 21.
    SendResult sent = SendWindowMessage(handle, WM_USER + 1, 0, 7, nullptr, 10000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 21);
    EXPECT_EQ(sent.receiverProcess, static_cast<std::uint32_t>(::getpid()));
    // The message whose sender gave up was dropped, not handled late.
    EXPECT_EQ(calls.load(), 1);
    stop = true;
    owner.join();
}

TEST_F(WinMsgTest, SendersBeyondTheBacklogGetThroughOnceTheOwnerPumps) {
    // More senders than the window's backlog holds: the later ones wait in
    // their connect until the owner's pumping makes room.
    constexpr int kSenders = 160;
    std::atomic<int> calls{0};
    std::atomic<WindowHandle> handle{0};
    std::atomic<bool> pump{false};
    std::thread owner([&] {
        MessageWindow window("TPUtilWindow", [&](const WindowMessage& m) -> std::intptr_t {
            ++calls;
            return m.lParam + 1;
        });
        handle = window.Handle();
        while (!pump) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Ends once the procedure has run for each of the 160 senders. The wait inside is limited,
        // so the loop also notices when the main thread raises `calls` after a failure.
        while (calls < kSenders) {
            window.WaitForMessage(1000);
            while (auto m = window.Peek()) window.Dispatch(*m);
        }
    });
    while (handle == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::atomic<int> delivered{0};
    std::vector<std::thread> senders;
    for (int i = 0; i < kSenders; ++i) {
        senders.emplace_back([&, i] {
            // `i` is captured by value because the loop goes on changing it. Each sender expects
            // its own number plus one, so sender 5 accepts only 6 and a reply that went to the
            // wrong sender is not counted.
            SendResult sent = SendWindowMessage(handle, WM_USER, 0, i, nullptr, 60000);
            if (sent.delivered && sent.result == i + 1) ++delivered;
        });
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the backlog is full by then
    pump = true;
    for (auto& sender : senders) sender.join();
    EXPECT_EQ(delivered, kSenders);
    if (calls < kSenders) calls = kSenders;  // lets the owner end after a failure
    owner.join();
}

TEST_F(WinMsgTest, SendToOwnWindowOnTheSameThreadCallsTheProcedure) {
    MessageWindow window("TPUtilWindow", [](const WindowMessage& m) -> std::intptr_t { return m.lParam + 1; });
    // Nothing pumps in this test, so a send that queued the message and waited for a reply would
    // run out of time. The procedure has to be called directly, giving 41 + 1 = 42.
    SendResult sent = SendWindowMessage(window.Handle(), WM_USER, 0, 41, nullptr, 1000);
    EXPECT_TRUE(sent.delivered);
    EXPECT_EQ(sent.result, 42);
}

TEST_F(WinMsgTest, PostedMessagesComeBackInOrderFromAnyThread) {
    MessageWindow window("TPUtilWindow", nullptr);
    // With nothing queued, Peek returns an empty optional at once instead of waiting.
    EXPECT_FALSE(window.Peek().has_value());
    std::thread poster([&] {
        for (int i = 0; i < 3; ++i) window.Post(WM_USER + 5, static_cast<std::uintptr_t>(i), 0);
    });
    poster.join();
    // The poster has been joined, so its messages are already queued and a wait of zero has to
    // find them.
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

TEST_F(WinMsgTest, CopyDataCrossesProcessesWithTheKernelsSenderIdentity) {
    PeerProcess peer(kPeer, {"report", "Reporter"});
    WindowHandle target = StartPeer(peer);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(FindTopWindow("TPUtilWindow", "reporter"), target);
    EXPECT_EQ(WindowProcess(target), static_cast<std::uint32_t>(peer.Pid()));

    // Larger than one packet, and empty.
    std::string big(300000, '\0');
    // Gives 3, 10, 17 and so on, wrapping at 256. Since 7 is odd, the pattern runs through every
    // byte value, zero included, before it repeats, so a payload cut at a zero byte would show.
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    for (const std::string& payload : {big, std::string()}) {
        // The tag is 16751103 in decimal, the way the peer prints it. The empty payload goes out
        // as a null pointer with size 0.
        CopyData copy{0x00FF99FF, payload.empty() ? nullptr : payload.data(),
                      static_cast<std::uint32_t>(payload.size())};
        // The wParam 4711 is only a number the sender chose. The peer has to report it unchanged,
        // yet name this process's real id as the sender.
        SendResult sent = SendWindowMessage(target, WM_COPYDATA, 4711, 0, &copy, 10000);
        ASSERT_TRUE(sent.delivered);
        EXPECT_EQ(sent.result, ::getpid());  // the peer answers with the sender it was told of
        EXPECT_EQ(sent.receiverProcess, static_cast<std::uint32_t>(peer.Pid()));
        // The peer prints one line for each message, so it is read inside the loop to keep lines
        // and payloads in step.
        auto line = peer.ReadLine();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "copy tag=16751103 size=" + std::to_string(payload.size()) +
                             " sum=" + std::to_string(Checksum(payload)) + " sender=" + std::to_string(::getpid()) +
                             " wparam=4711");
    }
}

TEST_F(WinMsgTest, WindowOfADeadProcessIsGone) {
    PeerProcess peer(kPeer, {"silent", "Doomed"});
    WindowHandle target = StartPeer(peer);
    ASSERT_NE(target, 0u);
    // From here no process stands behind the handle, so asking by handle, looking up by name and
    // sending all have to fail. These calls come before the file checks because a lookup does the
    // clearing.
    peer.Kill();
    EXPECT_FALSE(WindowExists(target));
    EXPECT_EQ(FindTopWindow("TPUtilWindow", "Doomed"), 0u);
    EXPECT_FALSE(SendWindowMessage(target, WM_USER, 0, 0, nullptr, 1000).delivered);
    // The lookup cleared away what the dead window left in the folder.
    EXPECT_FALSE(std::filesystem::exists(MessageBusDirectory() + "/" + std::to_string(target) + ".win"));
    EXPECT_FALSE(std::filesystem::exists(MessageBusDirectory() + "/" + std::to_string(target) + ".sock"));
}

TEST_F(WinMsgTest, FolderIsPrivateToTheUser) {
    std::string dir = MessageBusDirectory();
    EXPECT_EQ(dir, folders.Runtime() + "/vireon-wm");
    struct stat info {};
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    // The mask covers the set-user, set-group and sticky bits as well as the permissions, so none
    // of those may be set either.
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Too open: made private again.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    // Called for its effect alone: it has to correct the mode of a folder that already exists, not
    // only of one it creates.
    MessageBusDirectory();
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // A symbolic link in its place is refused.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directory(folders.Root() + "/elsewhere");
    std::filesystem::create_directory_symlink(folders.Root() + "/elsewhere", dir);
    EXPECT_THROW(MessageBusDirectory(), EWindowError);
    EXPECT_THROW(MessageWindow("TPUtilWindow", nullptr), EWindowError);
    // Where creating a window throws, a lookup in a refused folder just reports that nothing was
    // found.
    EXPECT_EQ(FindTopWindow("TPUtilWindow", ""), 0u);
    // Removes the link itself and leaves the folder it points to, which frees the name for the
    // next step.
    std::filesystem::remove(dir);

    if (::geteuid() == 0) {  // only root can hand a folder to another user
        std::filesystem::create_directory(dir);
        // The folder's mode is not the point here: ownership by another user is enough for it to
        // be refused.
        ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
        EXPECT_THROW(MessageBusDirectory(), EWindowError);
    }
}

TEST_F(WinMsgTest, AnotherUserCanNeitherFindNorSend) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a process as another user";
    // The folders above the message folder stay open, so only its own
    // protection keeps the other user out.
    ::chmod(folders.Root().c_str(), 0755);
    ::chmod(folders.Runtime().c_str(), 0755);
    std::atomic<int> calls{0};
    MessageWindow window("TPUtilWindow", [&](const WindowMessage&) -> std::intptr_t { return ++calls; });
    ASSERT_TRUE(window.SetTitle("Private"));
    // The peer gets the title and also the handle, so it can try to send even though its lookup
    // finds nothing.
    PeerProcess other(kPeer, {"asuser", "65534", "Private", std::to_string(window.Handle())});
    std::optional<std::string> line;
    for (int i = 0; i < 3000 && !line; ++i) {  // pump meanwhile, in case a message does get through
        while (auto m = window.Peek()) window.Dispatch(*m);
        // The short read alternates with the pumping above. Without pumping, a message that did
        // reach the window would time out and be reported as "delivered=0", and the test would
        // pass wrongly.
        line = other.ReadLine(10);
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "found=0 delivered=0");
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
