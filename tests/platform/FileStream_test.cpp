// The read-only file stream: position kept by the stream (and left alone by
// positional reads), the facts and the length of the file as it was opened,
// and refusing a link when asked.

#include "platform/FileStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/FileInfo.h"
#include "tests/support/HostOnly.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace {

class FileStreamTest : public ::testing::Test {
protected:
    testsupport::TempFolder tmp_{"vireon-stream"};
    const fs::path dir_ = tmp_.Path();
    const std::string file_ = tmp_.Write("data.bin", "0123456789");
};

TEST_F(FileStreamTest, PositionSizeAndFacts) {
    platform::FileStream stream(file_);
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(stream.Position(), 0);
    char buf[4];
    EXPECT_EQ(stream.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "0123");
    EXPECT_EQ(stream.Position(), 4);
    EXPECT_EQ(stream.Seek(3, platform::SeekOrigin::Current), 7);
    EXPECT_EQ(stream.Read(buf, 4), 3);
    EXPECT_EQ(stream.Position(), 10);
    EXPECT_EQ(stream.Read(buf, 4), 0);
    EXPECT_EQ(stream.Seek(-2, platform::SeekOrigin::End), 8);
    EXPECT_EQ(stream.Seek(-1, platform::SeekOrigin::Begin), -1);
    EXPECT_EQ(stream.Position(), 8);  // a failed move leaves the position
    EXPECT_EQ(stream.Seek(1, platform::SeekOrigin::Begin), 1);

    const auto info = platform::FindFile(file_);
    ASSERT_TRUE(info);
    EXPECT_EQ(stream.Facts().Size, 10);
    EXPECT_FALSE(stream.Facts().IsDirectory);
    EXPECT_EQ(stream.Facts().LastWrite.Seconds, info->LastWrite.Seconds);
    EXPECT_EQ(stream.Facts().LastWrite.Nanoseconds, info->LastWrite.Nanoseconds);
}

// A positional read, as another thread makes beside the stream's own.
TEST_F(FileStreamTest, ReadAtLeavesThePositionAlone) {
    platform::FileStream stream(file_);
    char buf[4];
    EXPECT_EQ(stream.Read(buf, 2), 2);
    EXPECT_EQ(stream.ReadAt(6, buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "6789");
    EXPECT_EQ(stream.ReadAt(8, buf, 4), 2);
    EXPECT_EQ(stream.ReadAt(10, buf, 4), 0);
    EXPECT_EQ(stream.Position(), 2);
    EXPECT_EQ(stream.Read(buf, 4), 4);
    EXPECT_EQ(std::string(buf, 4), "2345");
}

// Where the host lets others write an open file, the length stays the one the
// file had when it was opened.
TEST_F(FileStreamTest, SizeIsTheLengthAtOpening) {
    SKIP_ON_WINDOWS("it writes to a file another program holds open for reading");
    platform::FileStream stream(file_);
    std::ofstream(file_, std::ios::binary | std::ios::app) << "more";
    EXPECT_EQ(stream.Size(), 10);
    EXPECT_EQ(platform::FileStream(file_).Size(), 14);
}

TEST_F(FileStreamTest, LinksFollowedUnlessRefused) {
    SKIP_ON_WINDOWS("a symbolic link, which an ordinary Windows program (and Wine) cannot make");
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(file_, link);
    EXPECT_EQ(platform::FileStream(link).Size(), 10);
    EXPECT_THROW(platform::FileStream(link, platform::FileStream::Links::Refuse), EFOpenError);
    EXPECT_EQ(platform::FileStream(file_, platform::FileStream::Links::Refuse).Size(), 10);
    // Folders and missing files are no streams.
    EXPECT_THROW(platform::FileStream(dir_.string()), EFOpenError);
    EXPECT_THROW(platform::FileStream((dir_ / "missing").string()), EFOpenError);
}

// TryOpen refuses where the raising constructor raises, and its reason is
// the text the constructor gives.
void ExpectRefusedWithTheConstructorsReason(const std::string& path) {
    std::string failure;
    EXPECT_FALSE(platform::FileStream::TryOpen(path, platform::FileStream::Links::Refuse, &failure)) << path;
    try {
        platform::FileStream refused(path, platform::FileStream::Links::Refuse);
        ADD_FAILURE() << path;
    } catch (const EFOpenError& e) {
        EXPECT_EQ(failure, e.what());
    }
}

TEST_F(FileStreamTest, TryOpenTellsFailureWithoutRaising) {
    const auto stream = platform::FileStream::TryOpen(file_);
    ASSERT_TRUE(stream);
    char buf[10];
    EXPECT_EQ(stream->Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(stream->Facts().Size, 10);
    EXPECT_FALSE(platform::FileStream::TryOpen(""));
    for (const std::string& path : {(dir_ / "missing").string(), dir_.string()})
        ExpectRefusedWithTheConstructorsReason(path);
}

TEST_F(FileStreamTest, TryOpenFollowsLinksUnlessRefused) {
    SKIP_ON_WINDOWS("a symbolic link, which an ordinary Windows program (and Wine) cannot make");
    const std::string link = (dir_ / "link").string();
    fs::create_symlink(file_, link);
    const auto stream = platform::FileStream::TryOpen(link);
    ASSERT_TRUE(stream);
    char buf[10];
    EXPECT_EQ(stream->Read(buf, 10), 10);
    EXPECT_EQ(std::string(buf, 10), "0123456789");
    EXPECT_EQ(stream->Facts().Size, 10);
    ExpectRefusedWithTheConstructorsReason(link);
}

}  // namespace
