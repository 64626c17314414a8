// SPDX-License-Identifier: GPL-3.0-or-later
// Archives of the zip writer read back by Python's zipfile, Info-ZIP's
// "unzip -t" and 7-Zip's "7z t": plain ones, ZIP64 ones (reached with small
// limits), files that vanish or shrink on the way, and names that need care;
// and archives whose files' bytes go as file runs, sent the way a connection
// lets the host send them: with a known length, or in chunks.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>

#include "platform/FileStream.h"
#include "server/files/ZipStream.h"
#include "server/net/HttpBodyPump.h"
#include "tests/server/files/ZipTestSupport.h"
#include "tests/support/TempFolder.h"

namespace {

using ziptest::File;
using ziptest::Folder;
using ziptest::MemoryOpener;
using ziptest::ReadAll;
using ziptest::Sized;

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
    std::string Check(TZipStream& stream, const std::string& label) { return Check(ReadAll(stream, 5000), label); }
    std::string Check(const std::string& archive, const std::string& label) {
        const std::string path = tmp / "a.zip";
        std::ofstream(path, std::ios::binary) << archive;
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

// Files of the folder, opened as the server opens them.
TZipOpened OpenFile(const std::string& path) {
    TZipOpened opened;
    opened.Stream = platform::FileStream::TryOpen(path);
    return opened;
}

// Waits, as a connection does, until the pump's next bytes are made.
void AwaitReady(THttpBodyPump& pump) {
    auto woken = std::make_shared<std::promise<void>>();
    std::future<void> ready = woken->get_future();
    if (!pump.Ready([woken] { woken->set_value(); })) ready.wait();
}

// Sends a pump's body as a connection that lets the host send files does;
// the host's part (half a run at a time, to meet partial sends) reads the
// file. `beforeRun` is called before each run. False when the body failed.
bool Send(THttpBodyPump& pump, std::string& out, int& runs, const std::function<void()>& beforeRun = {}) {
    while (!pump.Done()) {
        AwaitReady(pump);
        if (!pump.FileNext()) {
            if (!pump.Fill(out, 65536)) return false;
            continue;
        }
        if (beforeRun) beforeRun();
        ++runs;
        std::string piece(static_cast<std::size_t>(pump.FileCount() / 2 + 1), '\0');
        const std::int64_t n = pump.File()->Read(piece.data(), static_cast<std::int64_t>(piece.size()));
        out.append(piece, 0, static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        if (!pump.FileSent(n)) return false;
    }
    return true;
}

// The data of a chunked body; nullopt without its last chunk or when a
// chunk's head does not frame what follows.
std::optional<std::string> Dechunk(const std::string& body) {
    std::string data;
    std::size_t at = 0;
    for (;;) {
        const std::size_t eol = body.find("\r\n", at);
        if (eol == std::string::npos) return std::nullopt;
        const std::size_t size = std::stoul(body.substr(at, eol - at), nullptr, 16);
        at = eol + 2;
        if (size == 0) return body.compare(at, std::string::npos, "\r\n") == 0 ? std::optional(data) : std::nullopt;
        if (at + size + 2 > body.size() || body.compare(at + size, 2, "\r\n") != 0) return std::nullopt;
        data.append(body, at, size);
        at += size + 2;
    }
}

class ZipRuns : public ZipReaders {
protected:
    // Two files, the second over several runs, and the items that
    // list them with their sizes.
    std::vector<TZipItem> MakeFiles() {
        std::string big(3 * TZipStream::RunSize + 12345, '\0');
        for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 13);
        return {Folder("f"), Sized("f/small.txt", 5, tmp.Write("small.txt", "small")),
                Sized("f/big.bin", static_cast<std::int64_t>(big.size()), tmp.Write("big.bin", big))};
    }
};

TEST_F(ZipRuns, FilesSentAsRunsMakeTheAnnouncedArchive) {
    const std::vector<TZipItem> items = MakeFiles();
    for (const bool chunked : {false, true}) {
        for (TZipOptions options : {TZipOptions{}, TZipOptions{.PlainSizeLimit = 100}}) {
            options.FixedLength = !chunked;
            TZipStream read(items, OpenFile, options);
            const std::string reference = ReadAll(read, 65536);
            auto stream = std::make_unique<TZipStream>(items, OpenFile, options);
            const std::int64_t announced = stream->Size();
            EXPECT_EQ(announced < 0, chunked);
            THttpBodyPump pump(std::move(stream), announced, chunked);
            std::string sent;
            int runs = 0;
            ASSERT_TRUE(Send(pump, sent, runs));
            EXPECT_GT(runs, 8);
            if (chunked) {
                // Each run is a chunk of its own, whose head announced it whole.
                const std::optional<std::string> data = Dechunk(sent);
                ASSERT_TRUE(data) << chunked;
                sent = *data;
            } else {
                EXPECT_EQ(static_cast<std::int64_t>(sent.size()), announced);
            }
            EXPECT_TRUE(sent == reference) << chunked;
            EXPECT_EQ(Check(sent, "runs"),
                      "f/|0|\nf/small.txt|5|small\nf/big.bin|" + std::to_string(items[2].Size) + "|\n");
        }
    }
}

TEST_F(ZipRuns, ChunkedRunsTheHostCannotSendAreReadInto) {
    // A host that finds only at its first sendfile that it cannot send files
    // has a run's chunk head out already: the pump reads that run itself.
    const std::vector<TZipItem> items = MakeFiles();
    TZipStream read(items, OpenFile);
    const std::string reference = ReadAll(read, 65536);
    THttpBodyPump pump(std::make_unique<TZipStream>(items, OpenFile), -1, true);
    std::string sent;
    bool ok = true;
    while (ok && !pump.Done()) {
        pump.FileNext();
        ok = pump.Fill(sent, 65536);
    }
    ASSERT_TRUE(ok);
    const std::optional<std::string> data = Dechunk(sent);
    ASSERT_TRUE(data);
    EXPECT_TRUE(*data == reference);
}

TEST_F(ZipRuns, AFileChangedOnTheWayLeavesOutItOrEndsTheBodyShort) {
    const std::vector<TZipItem> items = MakeFiles();
    const std::string big = items[2].Source;
    auto removed = [&] { std::filesystem::remove(big); };
    auto shrunk = [&] { std::filesystem::resize_file(big, 100); };
    auto grown = [&] { std::ofstream(big, std::ios::app) << "more"; };
    // Runs 1 and 2 are of the small file, so at run 1 the big one changes
    // before it is opened: a chunked archive leaves it out and stays whole,
    // one of announced length cannot. Run 3 is the big file's first, so it
    // changes while sent: an open file that is removed or grows still gives
    // the bytes it had; one that shrinks falls short of what was announced
    // (its chunk's head or the length), and the body ends short.
    const struct {
        int atRun;
        std::function<void()> change;
        bool wholeChunked, wholeFixed;
    } cases[] = {
        {1, removed, true, false}, {1, shrunk, true, false},  {1, grown, true, false},
        {3, removed, true, true},  {3, shrunk, false, false}, {3, grown, true, true},
    };
    for (const auto& c : cases) {
        for (const bool chunked : {true, false}) {
            const std::string label = std::to_string(c.atRun) + (chunked ? " chunked" : " fixed");
            MakeFiles();
            auto stream = std::make_unique<TZipStream>(items, OpenFile, TZipOptions{.FixedLength = !chunked});
            const std::int64_t announced = stream->Size();
            THttpBodyPump pump(std::move(stream), announced, chunked);
            std::string sent;
            int runs = 0;
            const bool whole = Send(pump, sent, runs, [&] {
                if (runs + 1 == c.atRun) c.change();
            });
            const bool expected = chunked ? c.wholeChunked : c.wholeFixed;
            EXPECT_EQ(whole, expected) << label;
            std::optional<std::string> data;
            if (chunked)
                data = Dechunk(sent);
            else if (static_cast<std::int64_t>(sent.size()) == announced)
                data = sent;
            EXPECT_EQ(data.has_value(), expected) << label;
            if (!data) continue;
            const std::string listing = Check(*data, label);
            if (c.atRun == 1)
                EXPECT_EQ(listing, "f/|0|\nf/small.txt|5|small\n") << label;
            else
                EXPECT_EQ(listing.substr(0, 3), "f/|") << label;
        }
    }
}

TEST_F(ZipReaders, NamesInUtf8AndWithoutSeparatorsOrControls) {
    TZipStream stream({File("Fotos/Köln €.txt", "1"), File("line\nbreak\\x.txt", "2"), File("../up/./x", "3")},
                      MemoryOpener({{"1", "k"}, {"2", "l"}, {"3", "u"}}));
    EXPECT_EQ(Check(stream, "names"), "Fotos/Köln €.txt|1|k\nline_break_x.txt|1|l\nup/x|1|u\n");
}

}  // namespace
