// SPDX-License-Identifier: GPL-3.0-or-later
// Archives of the zip writer read back by Python's zipfile, Info-ZIP's
// "unzip -t" and 7-Zip's "7z t": plain ones, ZIP64 ones (reached with small
// limits), files that vanish or shrink on the way, and names that need care.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>

#include "server/files/ZipStream.h"
#include "tests/server/files/ZipTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using ziptest::File;
using ziptest::Folder;
using ziptest::MemoryOpener;
using ziptest::ReadAll;

struct Output {
    int code = -1;
    std::string text;
};

Output Shell(const std::string& command) {
    Output out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe) return out;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.text.append(buf, n);
    const int status = ::pclose(pipe);
    out.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

class ZipReaders : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"python3", "unzip", "7z"})
            ASSERT_EQ(Shell(std::string("command -v ") + tool + " >/dev/null").code, 0)
                << tool << " is missing (scripts/packages-test.txt lists it)";
    }
    // Writes the archive and has every reader test it; Python's listing.
    std::string Check(TZipStream& stream, const std::string& label) {
        const std::string path = tmp / "a.zip";
        std::ofstream(path, std::ios::binary) << ReadAll(stream, 5000);
        const Output unzip = Shell("unzip -t " + path);
        EXPECT_EQ(unzip.code, 0) << label << "\n" << unzip.text;
        const Output sevenZip = Shell("7z t " + path);
        EXPECT_EQ(sevenZip.code, 0) << label << "\n" << sevenZip.text;
        EXPECT_EQ(sevenZip.text.find("WARNING"), std::string::npos) << label << "\n" << sevenZip.text;
        const Output python = Shell("python3 " VIREON_SOURCE_DIR "/tests/server/files/zip_check.py " + path);
        EXPECT_EQ(python.code, 0) << label << "\n" << python.text;
        return python.text;
    }
    testsupport::TempFolder tmp;
};

TEST_F(ZipReaders, PlainAndZip64ArchivesReadAlike) {
    const std::map<std::string, std::string> files = {
        {"docs/a.txt", "alpha"}, {"docs/b.txt", std::string(300, 'b')}, {"empty", ""}, {"c.txt", "gamma"}};
    const std::vector<TZipItem> items = {Folder("docs"),     File("docs/a.txt"), File("docs/b.txt"),
                                         Folder("docs/sub"), File("empty"),      File("c.txt")};
    const std::string expected =
        "docs/|0|\ndocs/a.txt|5|alpha\ndocs/b.txt|300|\ndocs/sub/|0|\nempty|0|\nc.txt|5|gamma\n";
    struct Case {
        const char* label;
        TZipOptions options;
    } cases[] = {
        {"plain", {}},
        {"large entries and offsets", {.PlainSizeLimit = 100}},
        {"every offset far", {.PlainSizeLimit = 0}},
        {"many entries", {.PlainCountLimit = 3}},
        {"both", {.PlainSizeLimit = 50, .PlainCountLimit = 1}},
    };
    for (const Case& c : cases) {
        TZipStream stream(items, MemoryOpener(files), c.options);
        EXPECT_EQ(Check(stream, c.label), expected) << c.label;
    }
}

TEST_F(ZipReaders, VanishedAndShrunkFilesLeaveAValidArchive) {
    TZipStream stream({File("kept.txt"), File("gone.txt"), File("cut.txt", "short:cut"), File("last.txt")},
                      MemoryOpener({{"kept.txt", "k"}, {"short:cut", "only this"}, {"last.txt", "l"}}));
    EXPECT_EQ(Check(stream, "vanished"), "kept.txt|1|k\ncut.txt|9|only this\nlast.txt|1|l\n");
}

TEST_F(ZipReaders, NamesInUtf8AndWithoutSeparatorsOrControls) {
    TZipStream stream({File("Fotos/Köln €.txt", "1"), File("line\nbreak\\x.txt", "2"), File("../up/./x", "3")},
                      MemoryOpener({{"1", "k"}, {"2", "l"}, {"3", "u"}}));
    EXPECT_EQ(Check(stream, "names"), "Fotos/Köln €.txt|1|k\nline_break_x.txt|1|l\nup/x|1|u\n");
}

}  // namespace
