// quarnel's own pairing: documents of a real folder read by the real
// extraction process into the store, and a prompt stop.

#include "quarnel/content/DocumentIndexing.h"

#include <gtest/gtest.h>

#include <chrono>

#include "platform/Process.h"
#include "quarnel/IndexWatcher.h"
#include "quarnel/Settings.h"
#include "quarnel/content/ExtractService.h"
#include "tests/quarnel/content/MemoryStore.h"
#include "tests/support/TempFolder.h"

using namespace quarnel;
using namespace quarnel::content;

namespace {

TEST(DocumentIndexing, ReadsTheFolderThroughTheExtractionProcess) {
    testsupport::TempFolder tmp{"quarnel-document-indexing"};
    tmp.Write("tree/notes/plan.md", "# Plan\n\nShip the *harbour* release.\n");
    tmp.Write("tree/notes/letter.rtf", "{\\rtf1\\ansi Dear reader}");
    tmp.Write("tree/notes/empty.pdf", "not really a PDF");
    const std::string root = NormaliseFolders({tmp / "tree"}).at(0);
    SharedIndex shared;
    IndexWatcher watcher(shared, {root}, {}, [](bool, const std::string&) {});
    testsupport::MemoryStore store(root);
    ExtractWorkerOptions process;
    process.Program = platform::JoinPath(VIREON_BIN_DIR, platform::ExecutableFileName("quarnel"));
    process.Arguments = {std::string(ExtractServiceSwitch)};
    DocumentIndexing indexing(
        shared, store, [&] { return watcher.FactsReady(); }, process);
    watcher.Start();
    indexing.Start();

    ASSERT_TRUE(store.Awaits([](const testsupport::Held& held) { return held.size() == 3; }))
        << ::testing::PrintToString(store.Committed());
    const testsupport::Held held = store.Committed();
    EXPECT_NE(held.at("notes/plan.md").find("harbour"), std::string::npos) << held.at("notes/plan.md");
    EXPECT_EQ(held.at("notes/letter.rtf"), "Dear reader");
    EXPECT_EQ(held.at("notes/empty.pdf").front(), '!');  // a failure, with its reason

    const auto began = std::chrono::steady_clock::now();
    indexing.Stop();
    watcher.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
}

}  // namespace
