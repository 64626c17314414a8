// SPDX-License-Identifier: GPL-3.0-or-later
// Removing a file and renewing its time, on both hosts.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/FileSystem.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::TempFolder;
namespace fs = std::filesystem;

// RemoveFile answers for the outcome, not for the act: true means that no file is left at the
// path.
TEST(FileSystem, RemoveFileLeavesNoFileAndNoFolderIsRemoved) {
    TempFolder tmp;
    const std::string file = tmp.Write("a.txt", "a");
    EXPECT_TRUE(platform::RemoveFile(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(platform::RemoveFile(file));  // gone already
    const std::string folder = tmp.MakeDir("folder");
    // A folder gives false and stays, so true can't be read as "nothing at all is there".
    EXPECT_FALSE(platform::RemoveFile(folder));
    EXPECT_TRUE(fs::is_directory(folder));
}

TEST(FileSystem, TouchFileMakesItsTimeNow) {
    TempFolder tmp;
    const std::string file = tmp.Write("old.txt", "old");
    // The time is set 48 hours back, and the touched file must be later than 47 hours after that,
    // so at most about an hour old. The slack keeps coarse file times from failing the test.
    const auto past = fs::file_time_type::clock::now() - std::chrono::hours(48);
    fs::last_write_time(file, past);
    ASSERT_TRUE(platform::TouchFile(file));
    EXPECT_GT(fs::last_write_time(file), past + std::chrono::hours(47));
    EXPECT_EQ(tmp.Read("old.txt"), "old");
    // A missing file is a failure to the caller.
    EXPECT_FALSE(platform::TouchFile(tmp / "missing.txt"));
}

}  // namespace
