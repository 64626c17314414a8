#include "server/files/SmallFileCache.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "common/CheckRound.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TellChanges.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

// A document root with a small file; the cache keeps files however recently
// they changed, so that each case can change them at once.
class SmallFileCacheTest : public ::testing::Test {
protected:
    std::string Root() const { return tmp_.Path() + "/root/"; }
    std::string PathOf(const std::string& name) const { return Root() + name; }

    // Opens the file at `name` and offers it to the cache under that name.
    std::optional<TSmallFileCache::File> Keep(const std::string& name) {
        auto file = platform::FileStream::TryOpen(PathOf(name));
        if (!file) return std::nullopt;
        return cache_.Keep("/" + name, PathOf(name), Root(), *file);
    }
    std::string Found(const std::string& name) {
        const auto file = cache_.Find("/" + name, Root());
        return file ? *file->Bytes : std::string("(none)");
    }
    // Rewrites a file in place and gives it back its modification time.
    void RewriteKeepingTime(const std::string& name, const std::string& content) {
        const auto time = fs::last_write_time(PathOf(name));
        tmp_.Write("root/" + name, content);
        fs::last_write_time(PathOf(name), time);
    }

    testsupport::TempFolder tmp_{"vireon-smallfiles"};
    TSmallFileCache cache_{0};
};

TEST_F(SmallFileCacheTest, AKeptFileIsServedUntilItChangesInAnyWay) {
    SKIP_ON_WINDOWS("the Windows backend never keeps a file (it has no cheap look at the file a name leads to)");
    tmp_.Write("root/a.txt", "first");
    tmp_.Write("root/dir/b.txt", "inner");
    tmp_.Write("outside/a.txt", "other");
    ASSERT_TRUE(Keep("a.txt"));
    ASSERT_TRUE(Keep("dir/b.txt"));
    EXPECT_EQ(Found("a.txt"), "first");
    EXPECT_EQ(Found("dir/b.txt"), "inner");

    // Same size and the old modification time: the change time tells.
    RewriteKeepingTime("a.txt", "secnd");
    EXPECT_EQ(Found("a.txt"), "(none)");
    ASSERT_TRUE(Keep("a.txt"));
    // Replaced by another file of the same size and time.
    tmp_.Write("root/new.txt", "third");
    fs::last_write_time(PathOf("new.txt"), fs::last_write_time(PathOf("a.txt")));
    fs::rename(PathOf("new.txt"), PathOf("a.txt"));
    EXPECT_EQ(Found("a.txt"), "(none)");
}

// A round's requests were sent before it began: a change made later waits
// for the next round, and a different root is looked at anyway.
TEST_F(SmallFileCacheTest, WithinACheckRoundTheFileIsLookedAtOnce) {
    SKIP_ON_WINDOWS("the Windows backend never keeps a file");
    tmp_.Write("root/a.txt", "first");
    ASSERT_TRUE(Keep("a.txt"));
    {
        TCheckRound round;
        EXPECT_EQ(Found("a.txt"), "first");
        RewriteKeepingTime("a.txt", "secnd");
        EXPECT_EQ(Found("a.txt"), "first");
        EXPECT_FALSE(cache_.Find("/a.txt", tmp_.Path() + "/outside/"));
    }
    testsupport::TellChanges();
    TCheckRound next;
    EXPECT_EQ(Found("a.txt"), "(none)");
}

// While the folders on a kept file's way are watched, its facts stay true in
// later rounds until a change in one of them is told; then it is looked at.
TEST_F(SmallFileCacheTest, AcrossRoundsAWatchedFileIsLookedAtOnceAChangeIsTold) {
    SKIP_ON_WINDOWS("the Windows backend never keeps a file");
    tmp_.Write("root/dir/a.txt", "first");
    tmp_.Write("root/dir/b.txt", "other");
    ASSERT_TRUE(Keep("dir/a.txt"));
    ASSERT_TRUE(Keep("dir/b.txt"));
    testsupport::TellChanges();
    const auto foundInARound = [this](const std::string& name) {
        TCheckRound round;
        return Found(name);
    };
    EXPECT_EQ(foundInARound("dir/a.txt"), "first");
    RewriteKeepingTime("dir/a.txt", "secnd");
    EXPECT_EQ(foundInARound("dir/a.txt"), "first");  // not told yet: no loop has waited since
    testsupport::TellChanges();
    EXPECT_EQ(foundInARound("dir/a.txt"), "(none)");
    // A folder on the way replaced: the change is in the root, not in the file's folder.
    EXPECT_EQ(foundInARound("dir/b.txt"), "other");
    fs::rename(PathOf("dir"), tmp_.Path() + "/moved");
    tmp_.Write("root/dir/b.txt", "newer");
    testsupport::TellChanges();
    EXPECT_EQ(foundInARound("dir/b.txt"), "(none)");
}

// A link in the place of a kept file, or a folder on the way that became one,
// leads outside the root: nothing is served from memory.
TEST_F(SmallFileCacheTest, ALinkInTheWayIsNeverServedFromMemory) {
    SKIP_ON_WINDOWS("a symbolic link, which an ordinary Windows program (and Wine) cannot make");
    tmp_.Write("root/a.txt", "first");
    tmp_.Write("root/dir/b.txt", "inner");
    tmp_.Write("outside/a.txt", "other");
    ASSERT_TRUE(Keep("a.txt"));
    ASSERT_TRUE(Keep("dir/b.txt"));
    fs::remove(PathOf("a.txt"));
    tmp_.Link(tmp_.Path() + "/outside/a.txt", "root/a.txt");
    EXPECT_EQ(Found("a.txt"), "(none)");
    EXPECT_FALSE(Keep("a.txt"));
    fs::rename(PathOf("dir"), tmp_.Path() + "/outside/dir");
    tmp_.Link(tmp_.Path() + "/outside/dir", "root/dir");
    EXPECT_EQ(Found("dir/b.txt"), "(none)");
    EXPECT_FALSE(Keep("dir/b.txt"));
}

TEST_F(SmallFileCacheTest, OnlySmallSettledFilesAreKept) {
    tmp_.Write("root/empty.txt", "");
    tmp_.Write("root/large.bin", std::string(TSmallFileCache::MaxFileSize + 1, 'x'));
    tmp_.Write("root/recent.txt", "recent");
    EXPECT_FALSE(Keep("empty.txt"));
    auto large = platform::FileStream::TryOpen(PathOf("large.bin"));
    ASSERT_TRUE(large);
    EXPECT_FALSE(cache_.Keep("/large.bin", PathOf("large.bin"), Root(), *large));
    EXPECT_EQ(large->Position(), 0);  // still to be sent from its start
    // Just written: a second write within the clock's resolution could keep
    // the same times, so it is not kept yet.
    TSmallFileCache settling;
    auto recent = platform::FileStream::TryOpen(PathOf("recent.txt"));
    ASSERT_TRUE(recent);
    EXPECT_FALSE(settling.Keep("/recent.txt", PathOf("recent.txt"), Root(), *recent));
    EXPECT_FALSE(settling.Find("/recent.txt", Root()));
}

}  // namespace
