// The download handler and files it cannot open: a named pipe and a file
// without read permission, which an ordinary Windows program cannot make.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "tests/server/files/DownloadTest.h"
#include "tests/server/files/FilesTestSupport.h"

namespace {

using filestest::DownloadTest;
using filestest::Encode;

TEST_F(DownloadTest, UnreadableFileIsUnauthorized) {
    // A FIFO exists and is no folder, but cannot be opened as a file.
    const std::string fifo = tmp / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::vector<std::string> names = {fifo};
    if (::geteuid() != 0) {
        const std::string locked = tmp.Write("locked.txt", "x");
        ::chmod(locked.c_str(), 0);
        names.push_back(locked);
    }
    for (const auto& name : names) {
        const Answer a = Offer("/download?file=" + Encode(name));
        EXPECT_TRUE(a.taken);
        EXPECT_EQ(a.response->StatusCode, 401) << name;
        EXPECT_EQ(a.response->StatusText, "Unauthorized");
        EXPECT_FALSE(a.response->ContentStream);
        EXPECT_EQ(a.response->Headers.IndexOfHeader("Content-Length"), -1);
        EXPECT_EQ(a.response->Headers.IndexOfHeader("Content-Disposition"), -1);
    }
}

}  // namespace
