// The extraction process, started for real: a document's text comes back; a
// process that crashes or hangs costs that one request (with the reason) and
// the next request gets a fresh process.

#include "quarnel/content/ExtractWorker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/Process.h"
#include "quarnel/content/ExtractService.h"
#include "tests/support/TempFolder.h"

using namespace quarnel::content;
using quarnel::extract::ExtractStatus;

namespace {

ExtractWorkerOptions QuarnelProcess(std::chrono::milliseconds timeLimit = std::chrono::seconds(30)) {
    ExtractWorkerOptions options;
    options.Program = platform::JoinPath(VIREON_BIN_DIR, platform::ExecutableFileName("quarnel"));
    options.Arguments = {std::string(ExtractServiceSwitch)};
    options.TimeLimit = timeLimit;
    return options;
}

class ExtractWorkerTest : public ::testing::Test {
protected:
    void ExpectReads(ExtractWorker& worker) {
        const auto result = worker.Extract(document);
        EXPECT_EQ(result.Status, ExtractStatus::Ok) << result.Reason;
        EXPECT_NE(result.Text.find("quarterly figures"), std::string::npos) << result.Text;
    }

    testsupport::TempFolder tmp{"quarnel-extract-worker"};
    std::string document = tmp.Write("notes/report.md", "# Report\n\nThe *quarterly figures* are in.\n");
};

TEST_F(ExtractWorkerTest, ReadsDocumentsInOneProcess) {
    ExtractWorker worker(QuarnelProcess());
    ExpectReads(worker);
    ExpectReads(worker);
    const auto missing = worker.Extract(tmp / "notes/gone.txt");
    EXPECT_EQ(missing.Status, ExtractStatus::Failed);
    EXPECT_FALSE(missing.Reason.empty());
    ExpectReads(worker);
    EXPECT_EQ(worker.Starts(), 1u);
}

TEST_F(ExtractWorkerTest, CrashFailsThatRequestAndTheNextGetsAFreshProcess) {
    ExtractWorker worker(QuarnelProcess());
    ExpectReads(worker);
    const auto crashed = worker.Ask(RequestKind::Crash, "");
    EXPECT_EQ(crashed.Status, ExtractStatus::Failed);
    EXPECT_EQ(crashed.Reason, "extraction crashed");
    ExpectReads(worker);
    EXPECT_EQ(worker.Starts(), 2u);
}

TEST_F(ExtractWorkerTest, HangIsKilledAtTheTimeLimit) {
    ExtractWorker worker(QuarnelProcess(std::chrono::milliseconds(700)));
    const auto began = std::chrono::steady_clock::now();
    const auto hung = worker.Ask(RequestKind::Hang, "");
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(hung.Status, ExtractStatus::Failed);
    EXPECT_EQ(hung.Reason, "timed out after 700 ms");
    ExpectReads(worker);
    EXPECT_EQ(worker.Starts(), 2u);
}

TEST_F(ExtractWorkerTest, CancelAbandonsTheRequestUnderWay) {
    ExtractWorker worker(QuarnelProcess());
    std::thread canceller([&] {
        // Whether it comes before or during the request, the request fails at once.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        worker.Cancel();
    });
    const auto began = std::chrono::steady_clock::now();
    const auto hung = worker.Ask(RequestKind::Hang, "");
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
    EXPECT_EQ(hung.Reason, "extraction stopped");
    EXPECT_EQ(worker.Extract(document).Reason, "extraction stopped");
}

// A text file far larger than the text kept is read only as far as needed:
// its beginning is the text, whatever follows (here bytes that would make it
// look binary).
TEST_F(ExtractWorkerTest, LargeTextIsReadOnlyAsFarAsItsTextIsKept) {
    quarnel::extract::ExtractLimits limits;
    limits.MaxOutput = 64;
    std::string bytes = "first words of a long log\n";
    while (bytes.size() < 200) bytes += "line of the log that follows\n";
    bytes.append(4096, '\0');
    const auto result = ExtractFile(tmp.Write("big.log.txt", bytes), limits);
    EXPECT_EQ(result.Status, ExtractStatus::Cut) << result.Reason;
    EXPECT_EQ(result.Text.rfind("first words", 0), 0u) << result.Text;
}

}  // namespace
