// Request targets written the way the host's paths are: on Windows "\" also
// separates and the system reads some names as others (a drive, a stream, a
// trailing dot or blank, a device); none of them may reach a file outside the
// document root or a file under another name. On Linux "\" and ":" are
// ordinary name bytes.

#include <gtest/gtest.h>

#include "platform/PathRules.h"
#include "platform/Process.h"
#include "server/files/fileRequestHandler.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::TempFolder;
constexpr bool Windows = platform::HasDriveLetters;

TEST(HostPaths, LiteralFileNames) {
    struct Case {
        const char* name;
        bool linux, windows;
    };
    const Case cases[] = {
        {"a.txt", true, true},        {"a b.txt", true, true}, {".hidden", true, true},
        {"a.txt.", true, false},      {"a.txt ", true, false}, {"a.txt::$DATA", true, false},
        {"C:", true, false},          {"a:b", true, false},    {"CON", true, false},
        {"nul.txt", true, false},     {"Com1", true, false},   {"lpt9.log", true, false},
        {"com0", true, true},         {"console", true, true}, {"a*", true, false},
        {"back\\slash", true, false}, {"a/b", false, false},   {"", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::IsLiteralFileName(c.name), Windows ? c.windows : c.linux) << '"' << c.name << '"';
}

TEST(HostPaths, NormalizePathSplitsAtEverySeparatorOfTheHost) {
    struct Case {
        const char* in;
        const char* linux;    // nullptr: refused
        const char* windows;  // nullptr: refused
    };
    const Case cases[] = {
        {"a/b.txt", "a/b.txt", "a/b.txt"},
        {"a\\b.txt", "a\\b.txt", "a/b.txt"},
        {"a\\..\\b.txt", "a\\..\\b.txt", "b.txt"},
        {"..\\secret.txt", "..\\secret.txt", nullptr},
        {"a\\..\\..\\secret.txt", "a\\..\\..\\secret.txt", nullptr},
        {"a/.\\b\\", "a/.\\b\\", "a/b/"},
        {"C:\\secret.txt", "C:\\secret.txt", nullptr},
        {"C:secret.txt", "C:secret.txt", nullptr},
        {"index.html::$DATA", "index.html::$DATA", nullptr},
        {"index.html.", "index.html.", nullptr},
        {"index.html%20", "index.html%20", "index.html%20"},  // already decoded: "%20" is three bytes
        {"index.html ", "index.html ", nullptr},
        {"docs/NUL", "docs/NUL", nullptr},
        {"\\\\host\\share\\x", "\\\\host\\share\\x", "host/share/x"},  // below the root, never a share
    };
    for (const Case& c : cases) {
        std::string path = c.in;
        const char* expected = Windows ? c.windows : c.linux;
        EXPECT_EQ(NormalizePath(path), expected != nullptr) << c.in;
        if (expected != nullptr) {
            EXPECT_EQ(path, expected) << c.in;
        }
    }
}

class HostPathsServed : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.Write("secret.txt", "SECRET");
        tmp.Write("root/index.html", "I");
        tmp.Write("root/sub/page.html", "PAGE");
    }
    int Status(const std::string& target) {
        TFileRequestHandler handler(tmp / "root");
        std::string local, body;
        int status = 0;
        handler.ProcessPath(target, local, status, body, nullptr);
        return status;
    }
    TempFolder tmp;
};

// Every one of these would name index.html, sub/page.html or secret.txt to a
// Windows system that took it as written.
TEST_F(HostPathsServed, NamesTheSystemReadsDifferentlyAreNotFound) {
    for (const char* target : {"/..%5Csecret.txt", "/sub%5C..%5C..%5Csecret.txt", "/%5C..%5Csecret.txt", "/index.html.",
                               "/index.html%20", "/index.html::$DATA", "/index.html:stream", "/sub/page.html...",
                               "/C:%5Csecret.txt", "/%5C%5C127.0.0.1%5Cc$", "/sub./page.html", "/CON", "/sub/nul.html"})
        EXPECT_EQ(Status(target), 404) << target;
}

TEST_F(HostPathsServed, BackslashSeparatesOnWindowsOnly) {
    EXPECT_EQ(Status("/sub/page.html"), 200);
    EXPECT_EQ(Status("/sub%5Cpage.html"), Windows ? 200 : 404);
}

TEST(HostPaths, FileNameOfADownloadPath) {
    EXPECT_EQ(platform::PathFileName("dir/a.txt"), "a.txt");
    EXPECT_EQ(platform::PathFileName("dir\\a.txt"), Windows ? "a.txt" : "dir\\a.txt");
    EXPECT_EQ(platform::PathFileName("C:a.txt"), Windows ? "a.txt" : "C:a.txt");
    EXPECT_EQ(platform::PathFileName("C:\\dir\\a.txt"), Windows ? "a.txt" : "C:\\dir\\a.txt");
}

}  // namespace
