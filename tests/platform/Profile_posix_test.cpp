// Profile cases that need POSIX files: FIFOs, file modes and symbolic links.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "platform/Profile.h"
#include "tests/platform/ProfileFixture.h"

using platform::ReadProfileString;
using platform::WriteProfileString;
using testsupport::ProfileTest;

namespace {

namespace fs = std::filesystem;

TEST_F(ProfileTest, FifoAndUnreadableFileGiveTheDefault) {
    // A FIFO without a writer must not block the reader.
    std::string fifo = PathOf("fifo.ini");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(ReadProfileString(fifo, "s", "k", "d"), "d");

    if (::geteuid() != 0) {  // root reads any file
        std::string locked = Make("locked.ini", "[s]\nk=v\n");
        ::chmod(locked.c_str(), 0);
        EXPECT_EQ(ReadProfileString(locked, "s", "k", "d"), "d");
    }
}

TEST_F(ProfileTest, WriteKeepsModeAndSymbolicLink) {
    std::string real = Make("real.ini", "[s]\nk=1\n");
    ASSERT_EQ(::chmod(real.c_str(), 0640), 0);
    std::string link = PathOf("link.ini");
    fs::create_symlink("real.ini", link);

    EXPECT_TRUE(WriteProfileString(link, "s", "k", "2"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(Load(real), "[s]\nk=2\n");
    struct stat st {};
    ASSERT_EQ(::stat(real.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

}  // namespace
