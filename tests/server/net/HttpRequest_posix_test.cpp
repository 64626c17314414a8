// Serving a file that exists but cannot be opened: a named pipe, which an
// ordinary Windows program cannot make.

#include "server/net/HttpRequest.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "platform/FileStream.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(ServeFile, UnopenableFileRaisesAfterLastModified) {
    // A FIFO exists but is no file that can be served; opening it must not
    // block either.
    testsupport::TempFolder tmp;
    const std::string path = tmp / "pipe";
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    THttpRequest r;
    EXPECT_THROW(r.ServeFile(path), EFOpenError);
    EXPECT_FALSE(r.Headers.GetHeader("Last-Modified").empty());
    EXPECT_FALSE(r.ContentStream);
}

}  // namespace
