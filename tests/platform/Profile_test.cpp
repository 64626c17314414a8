/*
 * Checks how single values are read from and written to profile files. Two tables hold the rules:
 * a row becomes a real file in the fixture's folder, goes through the function under test, and is
 * compared with the exact expected text. Written values are also read back through
 * ReadProfileString, so the two functions are checked against each other. Further tests cover
 * unusable paths, refused writes, and readers in other threads while the file is being rewritten.
 */
#include "platform/Profile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/ProfileFixture.h"
#include "tests/support/HostOnly.h"

namespace fs = std::filesystem;
using platform::ReadProfileString;
using platform::WriteProfileString;
using testsupport::ProfileTest;

namespace {

// content is a std::string because one case has a NUL byte inside, where a const char* would end.
struct ReadCase {
    const char* what;
    std::string content;
    const char* section;
    const char* key;
    std::string defaultValue;
    std::string expected;
};

TEST_F(ProfileTest, ReadFollowsProfileStringRules) {
    // The expected cut at 2047 characters falls among the b's: 2000 a's and 47 b's remain, so a
    // cut at a wrong place changes the result.
    const std::string long3000 = std::string(2000, 'a') + std::string(1000, 'b');
    // In "section repeated later" the lookup must go on past the first [s], which lacks k, and
    // past k=2 in [t], to reach k=3 under [S]. The NUL case gives its length, 12, by hand: four
    // bytes of header line, four for k=ab, the NUL, cd and the line feed.
    const ReadCase cases[] = {
        {"plain", "[server]\nport=8080\n", "server", "port", "d", "8080"},
        {"names ignore case", "[SeRvEr]\nPORT=1\n", "server", "Port", "d", "1"},
        {"blanks around names and value", "  [ server ]  \n \t port \t=  80 80 \t\n", "server", "port", "d", "80 80"},
        {"blanks around requested names", "[server]\nport=1\n", " server ", " port ", "d", "1"},
        {"double quotes removed", "[s]\nk=\" a b \"\n", "s", "k", "d", " a b "},
        {"single quotes removed", "[s]\nk='x'\n", "s", "k", "d", "x"},
        {"only the outer pair", "[s]\nk=\"a\"b\"\n", "s", "k", "d", "a\"b"},
        {"unmatched quotes stay", "[s]\nk=\"x'\n", "s", "k", "d", "\"x'"},
        {"lone quote stays", "[s]\nk=\"\n", "s", "k", "d", "\""},
        {"empty quotes", "[s]\nk=\"\"\n", "s", "k", "d", ""},
        {"empty value is not missing", "[s]\nk=\n", "s", "k", "d", ""},
        {"equals sign inside value", "[s]\nk=a=b\n", "s", "k", "d", "a=b"},
        {"first duplicate counts", "[s]\nk=1\nk=2\n", "s", "k", "d", "1"},
        {"section repeated later", "[s]\nx=1\n[t]\nk=2\n[S]\nk=3\n", "s", "k", "d", "3"},
        {"key of another section", "[a]\nk=1\n[b]\nj=2\n", "b", "k", "d", "d"},
        {"key before any section", "k=1\n[s]\n", "s", "k", "d", "d"},
        {"missing section", "[a]\nk=1\n", "s", "k", "d", "d"},
        {"comment lines ignored", "[s]\n;k=1\n#k=2\nk=3\n", "s", "k", "d", "3"},
        {"odd lines ignored", "[s]\njust words\n[broken\nk=4\n", "s", "k", "d", "4"},
        {"text after header", "[s] ; note\nk=5\n", "s", "k", "d", "5"},
        {"CR LF lines", "[s]\r\nk=v\r\nj=w\r\n", "s", "k", "d", "v"},
        {"UTF-8 byte order mark", "\xEF\xBB\xBF[s]\nk=v\n", "s", "k", "d", "v"},
        {"no final newline", "[s]\nk=v", "s", "k", "d", "v"},
        {"non-ASCII bytes kept", "[s]\nk=/home/\xC3\xA9t\xE9\n", "s", "k", "d", "/home/\xC3\xA9t\xE9"},
        {"value ends at NUL", std::string("[s]\nk=ab\0cd\n", 12), "s", "k", "d", "ab"},
        {"long value cut", "[s]\nk=" + long3000 + "\n", "s", "k", "d", long3000.substr(0, 2047)},
        {"default loses trailing blanks", "", "s", "k", "20080  ", "20080"},
        {"long default cut", "", "s", "k", long3000, long3000.substr(0, 2047)},
        {"empty key gives default", "[s]\n=v\n", "s", "", "d", "d"},
    };
    for (const ReadCase& c : cases) {
        std::string path = Make("case.ini", c.content);
        // Make truncates case.ini, so nothing of the row before is left in it.
        EXPECT_EQ(ReadProfileString(path, c.section, c.key, c.defaultValue), c.expected) << c.what;
    }
}

TEST_F(ProfileTest, UnusablePathsGiveTheDefault) {
    EXPECT_EQ(ReadProfileString(PathOf("missing.ini"), "s", "k", "d"), "d");
    EXPECT_EQ(ReadProfileString(PathOf("nofolder/x.ini"), "s", "k", "d"), "d");
    EXPECT_EQ(ReadProfileString("", "s", "k", "d"), "d");
    EXPECT_EQ(ReadProfileString(dir_.string(), "s", "k", "d"), "d");

    std::string binary;
    // As 131 is odd, 256 steps in a row give every byte value once, NUL, CR and LF included; the
    // 4096 bytes hold 16 such runs.
    for (int i = 0; i < 4096; ++i) binary += static_cast<char>((i * 131 + 7) % 256);
    EXPECT_EQ(ReadProfileString(Make("binary.ini", binary), "s", "k", "d"), "d");
}

struct WriteCase {
    const char* what;
    std::optional<std::string> before;  // nullopt: no file yet
    const char* section;
    const char* key;
    const char* value;
    std::string after;
};

TEST_F(ProfileTest, WriteChangesOnlyTheKeyLine) {
    // The port line ends in three blanks. A write to port drops them, while a write to another key
    // must leave them as they are.
    const std::string mixed =
        "; settings of the web bridge\n"
        "[server]\n"
        "port = 8080   \n"
        "odd line without equals\n"
        "\n"
        "[settings]\n"
        "dirs=/a;/b\n"
        "# trailing comment\n"
        "\n"
        "[other]\n"
        "x=1\n";
    // A new key goes right after the last key line of its section, before any comment that
    // follows, or right below the header if the section has no keys. A new section gets a blank
    // line before it unless the file was empty. Writing an empty value over one that holds only
    // blanks leaves the line unchanged.
    const WriteCase cases[] = {
        {"new file", std::nullopt, "settings", "lastrun", "1/2/2024 10:00:00",
         "[settings]\nlastrun=1/2/2024 10:00:00\n"},
        {"existing key keeps its prefix", mixed, "SERVER", "Port", "9090",
         "; settings of the web bridge\n[server]\nport = 9090\nodd line without equals\n\n"
         "[settings]\ndirs=/a;/b\n# trailing comment\n\n[other]\nx=1\n"},
        {"new key after the section's last key", mixed, "settings", "lastrun", "now",
         "; settings of the web bridge\n[server]\nport = 8080   \nodd line without equals\n\n"
         "[settings]\ndirs=/a;/b\nlastrun=now\n# trailing comment\n\n[other]\nx=1\n"},
        {"new section at the end", mixed, "extra", "k", "v", mixed + "\n[extra]\nk=v\n"},
        {"key in an empty section", "[s]\n[t]\nj=1\n", "s", "k", "v", "[s]\nk=v\n[t]\nj=1\n"},
        {"no final newline", "[s]\nj=1", "s", "k", "v", "[s]\nj=1\nk=v\n"},
        {"no final newline, new section", "[s]\nj=1", "t", "k", "v", "[s]\nj=1\n\n[t]\nk=v\n"},
        {"CR LF kept, new lines CR LF", "[s]\r\nk=1\r\nj=2\r\n", "s", "m", "3", "[s]\r\nk=1\r\nj=2\r\nm=3\r\n"},
        {"CR LF value replaced", "[s]\r\nk=1\r\nj=2\r\n", "s", "k", "9", "[s]\r\nk=9\r\nj=2\r\n"},
        {"CR LF empty value written", "[s]\r\nk=\r\n", "s", "k", "v", "[s]\r\nk=v\r\n"},
        {"CR LF empty value kept", "[s]\r\nk=  \r\n", "s", "k", "", "[s]\r\nk=  \r\n"},
        {"first duplicate replaced", "[s]\nk=1\nk=2\n", "s", "k", "3", "[s]\nk=3\nk=2\n"},
        {"empty value", "[s]\nk=1\n", "s", "k", "", "[s]\nk=\n"},
        {"byte order mark kept", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "2", "\xEF\xBB\xBF[s]\nk=2\n"},
        {"empty file", "", "s", "k", "v", "[s]\nk=v\n"},
    };
    for (const WriteCase& c : cases) {
        std::string path = PathOf("write.ini");
        // Rows share one file name, so the old file must go first; otherwise the row with nullopt
        // would find the file of an earlier run of the loop.
        fs::remove(path);
        if (c.before) Make("write.ini", *c.before);
        EXPECT_TRUE(WriteProfileString(path, c.section, c.key, c.value)) << c.what;
        EXPECT_EQ(Load(path), c.after) << c.what;
        // No row writes the value "d", so getting it back would mean that the key was not found.
        EXPECT_EQ(ReadProfileString(path, c.section, c.key, "d"), c.value) << c.what;
    }
    EXPECT_EQ(Entries(), std::vector<std::string>{"write.ini"}) << "temporary file left";
}

TEST_F(ProfileTest, WriteRefusesWhatWouldDamageTheFile) {
    const std::string original = "[s]\nk=1\n";
    std::string path = Make("keep.ini", original);
    // Written as it stands, this value would end its line early and add a section of its own.
    EXPECT_FALSE(WriteProfileString(path, "s", "k", "1\n[evil]\nx=y"));
    EXPECT_FALSE(WriteProfileString(path, "s", "k", "1\r2"));
    EXPECT_FALSE(WriteProfileString(path, "s]\n[t", "k", "v"));
    EXPECT_FALSE(WriteProfileString(path, "s", "a=b", "v"));
    // A line starting with this key would look like a section header.
    EXPECT_FALSE(WriteProfileString(path, "s", "[x]", "v"));
    // Blanks around names do not count when reading, so this key amounts to an empty one.
    EXPECT_FALSE(WriteProfileString(path, "s", " ", "v"));
    // The explicit length of 3 carries the NUL and the b into the call; a plain literal would
    // arrive as "a".
    EXPECT_FALSE(WriteProfileString(path, "s", "k", std::string_view("a\0b", 3)));
    EXPECT_EQ(Load(path), original);

    EXPECT_FALSE(WriteProfileString(dir_.string(), "s", "k", "v"));
    EXPECT_FALSE(WriteProfileString(PathOf("nofolder/config.ini"), "s", "k", "v"));
    // A failed write must not create the missing folder either.
    EXPECT_FALSE(fs::exists(PathOf("nofolder")));
    EXPECT_EQ(Entries(), std::vector<std::string>{"keep.ini"});
}

// Readers running while the file is rewritten see the old or the new value,
// never a half-written file (which would give the default).
TEST_F(ProfileTest, ReadersNeverSeeAPartialWrite) {
    SKIP_ON_WINDOWS("Wine has no POSIX-style rename: under constant readers some briefly retried writes fail");
    // The key sits between two blocks of 2000 comment lines, so a file cut off in its first half
    // would lack it and the reader would get "missing".
    std::string filler;
    for (int i = 0; i < 2000; ++i) filler += "; padding line " + std::to_string(i) + "\n";
    std::string path = Make("busy.ini", filler + "[s]\nk=A\n" + filler);

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 3; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                std::string v = ReadProfileString(path, "s", "k", "missing");
                // The readers only count wrong values; the check comes after they have been
                // joined.
                if (v != "A" && v != "B") bad.fetch_add(1);
            }
        });
    }
    bool allWritten = true;
    // The call stands before the && so that a failed write does not skip the later ones. Even
    // steps write B and odd ones A; since the file starts with A, every successful write changes
    // the value.
    for (int i = 0; i < 200; ++i) allWritten = WriteProfileString(path, "s", "k", i % 2 ? "A" : "B") && allWritten;
    // Must come before the joins, as the readers loop until they see it.
    done.store(true);
    for (auto& t : readers) t.join();
    EXPECT_TRUE(allWritten);
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(Entries(), std::vector<std::string>{"busy.ini"});
}

}  // namespace
