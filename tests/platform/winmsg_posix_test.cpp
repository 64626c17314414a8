// The window-message bus between threads and between real processes, each
// test in its own private runtime folder.

#include "platform/winmsg.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "tests/support/PeerProcess.h"

using namespace platform;
using testsupport::PeerProcess;
using testsupport::PrivateFolders;

namespace {

const std::string PeerProgram = std::string(VIREON_BIN_DIR) + "/winmsg_peer";

std::uint32_t Checksum(const std::string& data) {
    std::uint32_t h = 2166136261u;
    for (unsigned char c : data) h = (h ^ c) * 16777619u;
    return h;
}

// Starts a peer and reads its "ready <handle> <pid>" line.
WindowHandle StartPeer(PeerProcess& peer) {
    auto line = peer.ReadLine();
    if (!line || line->rfind("ready ", 0) != 0) return 0;
    return static_cast<WindowHandle>(std::stoul(line->substr(6)));
}

class WinMsgTest : public ::testing::Test {
protected:
    PrivateFolders folders;
};

TEST_F(WinMsgTest, CopyDataCrossesProcessesWithTheKernelsSenderIdentity) {
    PeerProcess peer(PeerProgram, {"report", "Reporter"});
    WindowHandle target = StartPeer(peer);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(FindTopWindow("TPUtilWindow", "reporter"), target);
    EXPECT_EQ(WindowProcess(target), static_cast<std::uint32_t>(peer.Pid()));

    // Larger than one packet, and empty.
    std::string big(300000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + 3);
    for (const std::string& payload : {big, std::string()}) {
        CopyData copy{0x00FF99FF, payload.empty() ? nullptr : payload.data(),
                      static_cast<std::uint32_t>(payload.size())};
        SendResult sent = SendWindowMessage(target, WM_COPYDATA, 4711, 0, &copy, 10000);
        ASSERT_TRUE(sent.delivered);
        EXPECT_EQ(sent.result, ::getpid());  // the peer answers with the sender it was told of
        EXPECT_EQ(sent.receiverProcess, static_cast<std::uint32_t>(peer.Pid()));
        auto line = peer.ReadLine();
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, "copy tag=16751103 size=" + std::to_string(payload.size()) +
                             " sum=" + std::to_string(Checksum(payload)) + " sender=" + std::to_string(::getpid()) +
                             " wparam=4711");
    }
}

TEST_F(WinMsgTest, WindowOfADeadProcessIsGone) {
    PeerProcess peer(PeerProgram, {"silent", "Doomed"});
    WindowHandle target = StartPeer(peer);
    ASSERT_NE(target, 0u);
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
    EXPECT_EQ(info.st_mode & 07777, 0700u);

    // Too open: made private again.
    ASSERT_EQ(::chmod(dir.c_str(), 0755), 0);
    MessageBusDirectory();
    ASSERT_EQ(::stat(dir.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

// The bus folder that another user could have prepared is never used: the
// programs of this user settle on the same private folder beside it, and
// windows work there.
TEST_F(WinMsgTest, AFolderOthersCouldHavePreparedIsReplaced) {
    const std::string first = folders.Runtime() + "/vireon-wm";
    const std::string alternative = first + "-1";
    struct Case {
        const char* name;
        std::function<void()> prepare;
    };
    std::vector<Case> cases = {
        {"writable by others",
         [&] {
             ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(first.c_str(), 0777), 0);
         }},
        {"writable by the group",
         [&] {
             ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
             ASSERT_EQ(::chmod(first.c_str(), 0770), 0);
         }},
        {"a link",
         [&] {
             std::filesystem::create_directory(folders.Root() + "/elsewhere");
             std::filesystem::create_directory_symlink(folders.Root() + "/elsewhere", first);
         }},
        {"a file", [&] { ASSERT_EQ(::close(::open(first.c_str(), O_CREAT | O_WRONLY, 0600)), 0); }},
    };
    if (::geteuid() == 0)  // only root can hand a folder to another user
        cases.push_back({"of another user", [&] {
                             ASSERT_EQ(::mkdir(first.c_str(), 0700), 0);
                             ASSERT_EQ(::chown(first.c_str(), 65534, 65534), 0);
                         }});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        ASSERT_EQ(MessageBusDirectory(), alternative);
        struct stat info {};
        ASSERT_EQ(::lstat(alternative.c_str(), &info), 0);
        EXPECT_TRUE(S_ISDIR(info.st_mode));
        EXPECT_EQ(info.st_uid, ::geteuid());
        EXPECT_EQ(info.st_mode & 07777, 0700u);
        EXPECT_EQ(MessageBusDirectory(), alternative) << "every call settles on the same folder";
        {
            MessageWindow window("TPUtilWindow", nullptr);
            ASSERT_TRUE(window.SetTitle("Beside"));
            EXPECT_EQ(FindTopWindow("TPUtilWindow", "Beside"), window.Handle());
            EXPECT_TRUE(std::filesystem::exists(alternative + "/" + std::to_string(window.Handle()) + ".sock"));
        }
        std::filesystem::remove_all(alternative);
        std::filesystem::remove(first);
        std::filesystem::remove_all(folders.Root() + "/elsewhere");
        EXPECT_EQ(MessageBusDirectory(), first) << "once the folder is free again, it serves";
        std::filesystem::remove_all(first);
    }
    // Another process of the user settles on the same one.
    ASSERT_EQ(::mkdir(first.c_str(), 0777), 0);
    ASSERT_EQ(::chmod(first.c_str(), 0777), 0);
    PeerProcess peer(PeerProgram, {"report", "Reporter"});
    const WindowHandle target = StartPeer(peer);
    ASSERT_NE(target, 0u);
    EXPECT_EQ(FindTopWindow("TPUtilWindow", "reporter"), target);
    EXPECT_TRUE(std::filesystem::exists(alternative + "/" + std::to_string(target) + ".win"));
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
    PeerProcess other(std::string(VIREON_BIN_DIR) + "/winmsg_stranger",
                      {"65534", "Private", std::to_string(window.Handle())});
    std::optional<std::string> line;
    for (int i = 0; i < 3000 && !line; ++i) {  // pump meanwhile, in case a message does get through
        while (auto m = window.Peek()) window.Dispatch(*m);
        line = other.ReadLine(10);
    }
    ASSERT_TRUE(line.has_value());
    EXPECT_EQ(*line, "found=0 delivered=0");
    EXPECT_EQ(calls.load(), 0);
}

}  // namespace
