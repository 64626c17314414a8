// The indexer over a real folder watched by a real IndexWatcher, with a store
// in memory: the first round reads every document outside hidden and secret
// folders, edits and removals follow within seconds, and a document that
// failed is read again only once it changes.

#include "quarnel/content/ContentIndexer.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>

#include "platform/WholeFile.h"
#include "quarnel/IndexPath.h"
#include "quarnel/IndexWatcher.h"
#include "quarnel/Settings.h"
#include "quarnel/extract/Extract.h"
#include "tests/quarnel/content/MemoryStore.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace quarnel;
using namespace quarnel::content;

namespace {

class ContentIndexerTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.Write("tree/docs/a.txt", "alpha");
        tmp.Write("tree/docs/b.md", "bravo");
        tmp.Write("tree/docs/picture.jpg", "not a document");
        tmp.Write("tree/docs/.draft.txt", "hidden file");
        tmp.Write("tree/.cache/c.txt", "hidden folder");
        tmp.Write("tree/work/.git/d.txt", "hidden deeper");
        tmp.Write("tree/AppData/e.txt", "secret store");
        tmp.Write("tree/bad.txt", "fails");
        root = NormaliseFolders({tmp / "tree"}).at(0);
        store = std::make_unique<testsupport::MemoryStore>(root);
        watcher = std::make_unique<IndexWatcher>(shared, std::vector{root}, std::vector<std::string>{},
                                                 [](bool, const std::string&) {});
        watcher->Start();
    }
    void TearDown() override {
        indexer->Stop();
        watcher->Stop();
    }

    void StartIndexer() {
        ContentIndexerOptions options;
        options.Settle = std::chrono::milliseconds(200);
        options.Ready = [this] { return watcher->FactsReady(); };
        indexer = std::make_unique<ContentIndexer>(
            shared, *store, [this](const std::string& path) { return Read(path); }, options);
        indexer->Start();
    }
    // Extracts as the process would, and fails every "bad" document.
    extract::ExtractResult Read(const std::string& hostPath) {
        {
            std::lock_guard<std::mutex> guard(mutex);
            ++reads[fs::path(hostPath).filename().string()];
        }
        readDone.notify_all();
        if (fs::path(hostPath).filename().string().rfind("bad", 0) == 0)
            return {{}, extract::ExtractStatus::Failed, "broken"};
        std::string bytes;
        platform::ReadWholeFile(hostPath, 1 << 20, bytes);
        return extract::ExtractText(bytes, hostPath);
    }
    int ReadsOf(const std::string& name) {
        std::lock_guard<std::mutex> guard(mutex);
        return reads[name];
    }
    bool EventuallyReads(const std::string& name, int count) {
        std::unique_lock<std::mutex> guard(mutex);
        return readDone.wait_for(guard, std::chrono::seconds(20), [&] { return reads[name] >= count; });
    }

    testsupport::TempFolder tmp{"quarnel-content-indexer"};
    std::string root;
    SharedIndex shared;
    std::unique_ptr<testsupport::MemoryStore> store;
    std::unique_ptr<IndexWatcher> watcher;
    std::unique_ptr<ContentIndexer> indexer;
    std::mutex mutex;
    std::condition_variable readDone;
    std::map<std::string, int> reads;
};

TEST_F(ContentIndexerTest, FollowsTheFolderAndLeavesOutHiddenAndSecretPlaces) {
    StartIndexer();
    EXPECT_TRUE(store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha"}, {"docs/b.md", "bravo"}}))
        << ::testing::PrintToString(store->Committed());

    tmp.Write("tree/docs/a.txt", "alpha changed");
    tmp.Write("tree/docs/new.html", "<p>fresh <b>words</b></p>");
    fs::remove(tmp / "tree/docs/b.md");
    EXPECT_TRUE(
        store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha changed"}, {"docs/new.html", "fresh words"}}))
        << ::testing::PrintToString(store->Committed());
}

TEST_F(ContentIndexerTest, FailedDocumentWaitsForItsNextChange) {
    StartIndexer();
    ASSERT_TRUE(store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha"}, {"docs/b.md", "bravo"}}));
    // An indexer started again compares every document with the store.
    indexer->Stop();
    tmp.Write("tree/docs/a.txt", "alpha changed");
    StartIndexer();
    ASSERT_TRUE(store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha changed"}, {"docs/b.md", "bravo"}}));
    EXPECT_EQ(ReadsOf("bad.txt"), 1);

    tmp.Write("tree/bad.txt", "fails again, and longer");
    EXPECT_TRUE(EventuallyReads("bad.txt", 2));
    EXPECT_EQ(ReadsOf("a.txt"), 2);
    EXPECT_EQ(ReadsOf("b.md"), 1);
}

TEST_F(ContentIndexerTest, AChangeLooksOnlyAtWhatChanged) {
    StartIndexer();
    ASSERT_TRUE(store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha"}, {"docs/b.md", "bravo"}}));
    // A stamp the store has wrong is not noticed by a round over another file
    // of the same folder: the round compares only the file that changed.
    store->SetStamp(root + "/docs/b.md", {1, 1});
    tmp.Write("tree/docs/a.txt", "alpha changed");
    ASSERT_TRUE(store->Holds({{"bad.txt", "!broken"}, {"docs/a.txt", "alpha changed"}, {"docs/b.md", "bravo"}}));
    // Windows tells that something below a folder changed, not what: there
    // every change is a rescan, and a rescan looks at everything.
    if (!testsupport::OnWindows) {
        EXPECT_EQ(ReadsOf("b.md"), 1);
    }
    // A folder moved in brings its documents; moved out, they leave.
    tmp.Write("outside/sub/moved.txt", "carried words");
    fs::rename(tmp / "outside/sub", tmp / "tree/docs/sub");
    EXPECT_TRUE(store->Holds({{"bad.txt", "!broken"},
                              {"docs/a.txt", "alpha changed"},
                              {"docs/b.md", "bravo"},
                              {"docs/sub/moved.txt", "carried words"}}))
        << ::testing::PrintToString(store->Committed());
    fs::rename(tmp / "tree/docs", tmp / "outside/docs");
    EXPECT_TRUE(store->Holds({{"bad.txt", "!broken"}})) << ::testing::PrintToString(store->Committed());
}

}  // namespace
