// Paths as the host writes them become index paths ("/"-separated, a root
// ending in "/") where they come in, and the host's own form in answers.

#include "quarnel/IndexPath.h"

#include <gtest/gtest.h>

#include "platform/PathRules.h"
#include "quarnel/Query.h"
#include "quarnel/Settings.h"

using namespace quarnel;

namespace {

// Checks how paths are converted between the host's form and the index's form, and how lists of
// folders are reduced to usable roots. The same inputs run on both hosts, and this constant picks
// the expected result, because drive letters and backslashes have a meaning only on Windows.
constexpr bool Windows = platform::HasDriveLetters;
using V = std::vector<std::string>;

TEST(IndexPath, RootsAndSeparatorsOfTheHost) {
    EXPECT_EQ(RootLength("/home/me"), 1u);
    EXPECT_EQ(RootLength("home/me"), 0u);
    EXPECT_EQ(RootLength("C:/Users"), Windows ? 3u : 0u);
    EXPECT_EQ(RootLength("C:Users"), 0u);  // relative to the drive's current folder
    EXPECT_EQ(RootLength("1:/x"), 0u);
    EXPECT_EQ(ToIndexPath("C:\\Users\\me/x"), Windows ? "C:/Users/me/x" : "C:\\Users\\me/x");
    EXPECT_EQ(ToHostPath("C:/Users/me"), Windows ? "C:\\Users\\me" : "C:/Users/me");
}

TEST(IndexPath, QueryFoldersKeepOnlyAbsolutePathsOfTheHost) {
    struct Case {
        const char* list;
        V linux, windows;
    };
    // Empty and "." parts vanish and ".." takes the part before it, so "/a//c/./d/.." becomes
    // "/a/c". A ".." at the root has nothing to take, so "c:/a/../../b" ends as "c:/b".
    const Case cases[] = {
        {"/a/b/;/a//c/./d/..", {"/a/b", "/a/c"}, {"/a/b", "/a/c"}},
        {"/", {"/"}, {"/"}},
        {"C:\\Users\\me\\", {}, {"C:/Users/me"}},
        {"c:/a/../../b", {}, {"c:/b"}},
        {"D:\\", {}, {"D:/"}},
        {"C:relative;relative\\x", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(SplitFolders(c.list), Windows ? c.windows : c.linux) << c.list;
}

TEST(IndexPath, RootsOfTheCommandLineAreNormalisedAndNested) {
    if (!Windows) {
        // "/a/b" is dropped because "/a" already covers it, whichever comes first in the list.
        EXPECT_EQ(NormaliseFolders({"/a/b/", "/a", "/c/./d"}), (V{"/a", "/c/d"}));
        EXPECT_EQ(NormaliseFolders({"/", "/x"}), (V{"/"}));
        return;
    }
    EXPECT_EQ(NormaliseFolders({"C:\\a\\b\\", "C:\\a", "D:\\c\\.\\d"}), (V{"C:/a", "D:/c/d"}));
    EXPECT_EQ(NormaliseFolders({"C:\\", "C:\\x"}), (V{"C:/"}));
}

}  // namespace
