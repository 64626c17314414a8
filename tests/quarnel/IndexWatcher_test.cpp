// The index follows creations, renames, deletions and writes below a root on
// every host: on Linux entry by entry as the kernel reports them, on Windows
// by a new scan after the tree's change notification.

#include "quarnel/IndexWatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "quarnel/IndexPath.h"
#include "quarnel/QuarnelService.h"
#include "quarnel/Settings.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

namespace fs = std::filesystem;
using namespace quarnel;

namespace {

using V = std::vector<std::string>;

// Changes real files in a temporary tree and checks that the running watcher carries each change
// into the shared index. SetUp writes one file and starts the watcher, then holds the test back
// until the first scan and the file facts are ready. Matches and Sorted ask the index through
// AnswerQuery, the first for sorted paths below the root, the second for bare names in the order
// of the answer. Since changes arrive with a delay, the Eventually forms repeat the query until it
// fits or ten seconds have passed.
class IndexWatcherTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.Write("tree/docs/a.txt", "x");
        // Brings the folder into the index's form, so that it can be compared with the paths in
        // the answers.
        root = NormaliseFolders({tmp / "tree"}).at(0);
        watcher = std::make_unique<IndexWatcher>(shared, V{root}, V{}, [](bool, const std::string&) {});
        watcher->Start();
        // Both conditions matter: the names alone would do for lookups, but the tests of sizes and
        // dates also need the facts.
        ASSERT_TRUE(testsupport::WaitUntil([this] { return watcher->Ready() && watcher->FactsReady(); }));
    }
    // Stops the watcher while the index and the folder still exist, before any member is
    // destroyed.
    void TearDown() override { watcher->Stop(); }

    // The matches of `words` below the root, "/"-separated and sorted.
    V Matches(const std::string& words) {
        const nlohmann::json doc = {{"cmd", 69633}, {"QueryStr", words}, {"QueryCount", 100}};
        const auto answer = nlohmann::json::parse(AnswerQuery(shared, doc.dump()));
        V names;
        for (const auto& result : answer["results"]) {
            const std::string path = ToIndexPath(result["FileName"].get<std::string>());
            // Also a check in itself: a match from outside the watched root fails the test. The
            // "/" keeps a sibling whose name merely begins like the root from passing.
            EXPECT_EQ(path.rfind(root + "/", 0), 0u) << path;
            names.push_back(path.substr(root.size() + 1));
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    bool Eventually(const std::string& words, const V& expected) {
        return testsupport::WaitUntil([&] { return Matches(words) == expected; }, std::chrono::seconds(10));
    }
    // The names of the matches of `words` in the order `sortBy` asks.
    V Sorted(const std::string& words, const std::string& sortBy) {
        // No sorting afterwards, unlike in Matches, because the order of the answer is what is
        // tested.
        const nlohmann::json doc = {{"cmd", 69633}, {"QueryStr", words}, {"SortBy", sortBy}};
        const auto answer = nlohmann::json::parse(AnswerQuery(shared, doc.dump()));
        V names;
        for (const auto& result : answer["results"])
            names.push_back(fs::path(result["FileName"].get<std::string>()).filename().string());
        return names;
    }
    bool EventuallySorted(const std::string& words, const std::string& sortBy, const V& expected) {
        return testsupport::WaitUntil([&] { return Sorted(words, sortBy) == expected; }, std::chrono::seconds(10));
    }

    testsupport::TempFolder tmp{"quarnel-watch"};
    std::string root;  // as the index writes it
    SharedIndex shared;
    std::unique_ptr<IndexWatcher> watcher;
};

TEST_F(IndexWatcherTest, FollowsCreationsRenamesAndDeletions) {
    EXPECT_EQ(Matches("a.txt"), V{"docs/a.txt"});
    tmp.Write("tree/docs/fresh.txt", "x");
    EXPECT_TRUE(Eventually("fresh", {"docs/fresh.txt"}));
    fs::create_directories(tmp / "tree/new/fresh-dir");
    EXPECT_TRUE(Eventually("fresh", {"docs/fresh.txt", "new/fresh-dir"}));
    // Moves the file to another folder and renames it in one step, so the old path has to vanish
    // as the new one appears.
    fs::rename(tmp / "tree/docs/fresh.txt", tmp / "tree/new/fresher.txt");
    EXPECT_TRUE(Eventually("fresh", {"new/fresh-dir", "new/fresher.txt"}));
    tmp.Write("tree/new/fresh-dir/deep-fresh.txt", "x");  // inside a folder that came later
    // In byte order "-" comes before "e", which puts "fresh-dir" and what it holds ahead of
    // "fresher.txt".
    EXPECT_TRUE(Eventually("fresh", {"new/fresh-dir", "new/fresh-dir/deep-fresh.txt", "new/fresher.txt"}));
    fs::remove_all(tmp / "tree/new");
    EXPECT_TRUE(Eventually("fresh", {}));
    EXPECT_EQ(Matches("a.txt"), V{"docs/a.txt"});
}

TEST_F(IndexWatcherTest, KeepsSizesFresh) {
    tmp.Write("tree/docs/b.txt", "xx");
    // Largest first: b.txt has 2 bytes and a.txt has 1.
    EXPECT_TRUE(EventuallySorted(".txt", "size", {"b.txt", "a.txt"}));  // read with the new entry
    tmp.Write("tree/docs/a.txt", "a longer text");
    // The rewritten a.txt now has 13 bytes against 2, so the order turns round although no name
    // changed.
    EXPECT_TRUE(EventuallySorted(".txt", "size", {"a.txt", "b.txt"}));
}

TEST_F(IndexWatcherTest, KeepsDatesFresh) {
    SKIP_ON_WINDOWS("a file's time set without a write, of which Wine sends no change notification");
    tmp.Write("tree/docs/b.txt", "x");
    const auto now = fs::file_time_type::clock::now();
    fs::last_write_time(tmp / "tree/docs/a.txt", now - std::chrono::hours(48));
    fs::last_write_time(tmp / "tree/docs/b.txt", now - std::chrono::hours(24));
    // Newest first: b.txt is one day old and a.txt two, until a.txt is set to the present below.
    EXPECT_TRUE(EventuallySorted(".txt", "date", {"b.txt", "a.txt"}));
    fs::last_write_time(tmp / "tree/docs/a.txt", now);
    EXPECT_TRUE(EventuallySorted(".txt", "date", {"a.txt", "b.txt"}));
}

}  // namespace
