// SPDX-License-Identifier: GPL-3.0-or-later
// The CRC-32 of file runs counted on the worker's thread: in order, across
// entries, with a wake when the last run is counted, and a run the file no
// longer holds reported.

#include "server/files/CrcWorker.h"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "server/files/ZipStream.h"
#include "tests/support/TempFolder.h"

namespace {

class CrcWorkerTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 2654435761u) >> 11);
        file = platform::FileStream::TryOpen(tmp.Write("data.bin", data));
        ASSERT_TRUE(file);
    }
    std::uint32_t Crc(std::size_t from, std::size_t count, std::uint32_t crc = 0) const {
        return TZipStream::Crc32(crc, data.data() + from, count);
    }
    testsupport::TempFolder tmp;
    std::string data = std::string(700 * 1024 + 17, '\0');
    std::unique_ptr<platform::FileStream> file;
};

TEST_F(CrcWorkerTest, RunsAreCountedInOrderFromTheStartGiven) {
    TCrcWorker worker;
    // Runs over several read pieces, of odd sizes, continuing a count.
    worker.Begin(Crc(0, 5));
    worker.Add(*file, 5, 300000);
    worker.Add(*file, 300005, 1);
    worker.Add(*file, 300006, static_cast<std::int64_t>(data.size()) - 300006);
    EXPECT_EQ(worker.Take(), Crc(0, data.size()));
    // The next entry's count starts afresh; the file's position is untouched.
    worker.Begin(0);
    worker.Add(*file, 100, 1000);
    EXPECT_EQ(worker.Take(), Crc(100, 1000));
    EXPECT_EQ(file->Seek(0, platform::SeekOrigin::Current), 0);
}

TEST_F(CrcWorkerTest, TheWakeComesOnceTheLastRunIsCounted) {
    TCrcWorker worker;
    EXPECT_TRUE(worker.Idle([] { ADD_FAILURE() << "no wake while idle"; }));
    worker.Begin(0);
    for (int i = 0; i < 20; ++i) worker.Add(*file, 0, static_cast<std::int64_t>(data.size()));
    std::promise<void> woken;
    if (!worker.Idle([&woken] { woken.set_value(); })) woken.get_future().wait();
    std::uint32_t expected = 0;
    for (int i = 0; i < 20; ++i) expected = Crc(0, data.size(), expected);
    EXPECT_EQ(worker.Take(), expected);
}

TEST_F(CrcWorkerTest, ARunTheFileNoLongerHoldsFailsTheCount) {
    TCrcWorker worker;
    worker.Begin(0);
    worker.Add(*file, static_cast<std::int64_t>(data.size()) - 10, 20);
    EXPECT_EQ(worker.Take(), std::nullopt);
    worker.Begin(0);
    worker.Add(*file, 0, 10);
    EXPECT_EQ(worker.Take(), Crc(0, 10));
}

TEST_F(CrcWorkerTest, GoingWithRunsQueuedStopsReadingBeforeTheFileCloses) {
    auto worker = std::make_unique<TCrcWorker>();
    worker->Begin(0);
    for (int i = 0; i < 50; ++i) worker->Add(*file, 0, static_cast<std::int64_t>(data.size()));
    worker.reset();
    file.reset();
}

}  // namespace
