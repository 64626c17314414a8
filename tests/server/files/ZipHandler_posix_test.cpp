// SPDX-License-Identifier: GPL-3.0-or-later
// "/zip" through a real server, fetched by curl and read back by Python's
// zipfile, "unzip -t" and "7z t": a folder, several files, the download's
// name, the framing (chunked; a length for HTTP/1.0), what is left out, and a table of requests it
// refuses.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>

#include "platform/Console.h"
#include "tests/server/files/ListingServer.h"

namespace {

using filestest::Encode;
using filestest::ListingServer;
using filestest::Reply;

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

class ZipThroughTheServer : public ListingServer {
protected:
    void SetUp() override {
        for (const char* tool : {"curl", "python3", "unzip", "7z"})
            ASSERT_EQ(Shell(std::string("command -v ") + tool + " >/dev/null").code, 0)
                << tool << " is missing (scripts/packages-test.txt lists it)";
        ListingServer::SetUp();
    }
    struct Fetched {
        std::string headers, listing;
    };
    // Fetches the archive with curl and has every reader test it; Python's
    // listing of its entries.
    Fetched Fetch(const std::string& query, const std::string& curlOptions = "") {
        const std::string zip = tmp / "fetched.zip", head = tmp / "head.txt";
        const Output curl =
            Shell("curl -sS " + curlOptions + " -D " + head + " -o " + zip + " '" + Url("/zip?" + query) + "'");
        EXPECT_EQ(curl.code, 0) << curl.text;
        Fetched f{tmp.Read("head.txt"), {}};
        EXPECT_NE(f.headers.find("HTTP/1.1 200 OK"), std::string::npos) << f.headers;
        const Output unzip = Shell("unzip -t " + zip);
        EXPECT_EQ(unzip.code, 0) << unzip.text;
        const Output sevenZip = Shell("7z t " + zip);
        EXPECT_EQ(sevenZip.code, 0) << sevenZip.text;
        const Output python = Shell("python3 " VIREON_SOURCE_DIR "/tests/server/files/zip_check.py " + zip);
        EXPECT_EQ(python.code, 0) << python.text;
        f.listing = python.text;
        return f;
    }
    void MakeTrip() {
        trip = tmp.MakeDir("share/Trip 2024");
        tmp.Write("share/Trip 2024/a.txt", "alpha");
        tmp.Write("share/Trip 2024/K\xC3\xB6ln.txt", "koeln");
        tmp.Write("share/Trip 2024/sub/x.txt", "x");
        tmp.MakeDir("share/Trip 2024/empty");
        tmp.Write("share/Trip 2024/.hidden", "h");
        tmp.Write("share/Trip 2024/.ssh/id", "key");
        tmp.Write("share/Trip 2024/AppData/cookie", "c");
        tmp.Write("outside/secret.txt", "SECRET");
        tmp.Link(tmp / "outside/secret.txt", "share/Trip 2024/leak.txt");
        tmp.Link(tmp / "outside", "share/Trip 2024/leakdir");
        tmp.Link(trip + "/a.txt", "share/Trip 2024/alias.txt");
    }
    std::string trip;
};

TEST_F(ZipThroughTheServer, AFolderWithEverythingSharedBelowIt) {
    MakeTrip();
    const Fetched f = Fetch("dir=" + Encode(trip));
    EXPECT_EQ(f.listing,
              "Trip 2024/|0|\nTrip 2024/K\xC3\xB6ln.txt|5|koeln\nTrip 2024/a.txt|5|alpha\n"
              "Trip 2024/alias.txt|5|alpha\nTrip 2024/empty/|0|\nTrip 2024/sub/|0|\nTrip 2024/sub/x.txt|1|x\n");
    EXPECT_NE(f.headers.find("Content-Type: application/zip"), std::string::npos) << f.headers;
    // Chunked: a file gone before its turn can still be left out of a whole
    // archive, and one cut short lacks the last chunk.
    EXPECT_NE(f.headers.find("Transfer-Encoding: chunked\r\n"), std::string::npos) << f.headers;
    EXPECT_EQ(f.headers.find("Content-Length"), std::string::npos) << f.headers;
    EXPECT_NE(f.headers.find("attachment; filename=\"Trip 2024.zip\""), std::string::npos) << f.headers;
    // The same folder given as file=; and always whole, never a range of it.
    EXPECT_EQ(Fetch("file=" + Encode(trip)).listing, f.listing);
    const Fetched ranged = Fetch("dir=" + Encode(trip), "-r 10-20");
    EXPECT_EQ(ranged.listing, f.listing);
    EXPECT_NE(ranged.headers.find("Accept-Ranges: none"), std::string::npos) << ranged.headers;
}

TEST_F(ZipThroughTheServer, FilesNamedFromTheirCommonFolder) {
    MakeTrip();
    const Fetched two = Fetch("file=" + Encode(trip + "/a.txt") + "&file=" + Encode(trip + "/sub/x.txt") +
                              "&file=" + Encode(trip + "/a.txt"));
    EXPECT_EQ(two.listing, "a.txt|5|alpha\nsub/x.txt|1|x\n");
    EXPECT_NE(two.headers.find("attachment; filename=\"2 files.zip\""), std::string::npos) << two.headers;

    const Fetched one = Fetch("file=" + Encode(trip + "/sub/x.txt"));
    EXPECT_EQ(one.listing, "x.txt|1|x\n");
    EXPECT_NE(one.headers.find("attachment; filename=x.txt.zip"), std::string::npos) << one.headers;

    // A name that is no UTF-8, with a line break: valid UTF-8 in the archive.
    const std::string odd = tmp.Write("share/bad\xFF\nname.txt", "o");
    EXPECT_EQ(Fetch("file=" + Encode(odd)).listing, "bad\xEF\xBF\xBD_name.txt|1|o\n");

    // Two shared folders: names start at each one's name, never above.
    tmp.Write("music/Song.mp3", "la");
    Configure("[settings]\ndirs=" + share + "," + tmp / "music" + "\n");
    EXPECT_EQ(Fetch("file=" + Encode(trip + "/a.txt") + "&file=" + Encode(tmp / "music/Song.mp3")).listing,
              "share/Trip 2024/a.txt|5|alpha\nmusic/Song.mp3|2|la\n");
}

TEST_F(ZipThroughTheServer, LargeFilesAndHttp10) {
    // Files over several pieces of the host's own sending, and one empty.
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
    tmp.Write("share/Big/one.bin", big);
    tmp.Write("share/Big/two.bin", big.substr(7));
    tmp.Write("share/Big/zero", "");
    const Fetched f = Fetch("dir=" + Encode(share + "/Big"));
    EXPECT_EQ(f.listing, "Big/|0|\nBig/one.bin|3145728|\nBig/two.bin|3145721|\nBig/zero|0|\n");
    const std::string archive = tmp.Read("fetched.zip");
    // HTTP/1.0 has no chunked coding: it gets the same bytes with their length announced.
    const Reply old = Reply(filestest::Exchange(
        server.ListeningPort(), "GET /zip?dir=" + Encode(share + "/Big") + " HTTP/1.0\r\nHost: localhost\r\n\r\n"));
    EXPECT_EQ(old.statusLine.substr(9, 3), "200");
    EXPECT_EQ(old.Header("Content-Length"), std::to_string(archive.size()));
    EXPECT_TRUE(old.body == archive);
}

TEST_F(ZipThroughTheServer, AClientGoneMidArchiveLeavesTheServerServing) {
    // Gone while runs are sent and their CRC-32 taken aside: the archive's
    // worker must not outlive the connection's files. The program ignores
    // broken pipes (a sendfile to a peer gone raises none then); so does this.
    platform::IgnoreBrokenPipe();
    std::string big(3 << 20, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 2654435761u) >> 11);
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) tmp.Write(std::string("share/Gone/") + name, big);
    const std::string request =
        "GET /zip?dir=" + Encode(share + "/Gone") + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    for (const std::size_t taken : {std::size_t{1}, std::size_t{3 << 20}, std::size_t{(6 << 20) + 5000}}) {
        platform::TcpSocket socket;
        socket.Connect("127.0.0.1", std::to_string(server.ListeningPort()));
        ASSERT_EQ(socket.LastError(), 0);
        socket.SendString(request);
        EXPECT_EQ(socket.RecvExact(taken, 60000).size(), taken);
    }
    EXPECT_EQ(Fetch("dir=" + Encode(share + "/Gone")).listing,
              "Gone/|0|\nGone/a.bin|3145728|\nGone/b.bin|3145728|\nGone/c.bin|3145728|\n");
}

TEST_F(ZipThroughTheServer, RefusesBeforeAnyByteOfTheArchive) {
    MakeTrip();
    std::string many, tooMany;
    for (int i = 0; i < 1001; ++i) many += "&file=a";
    for (int i = 0; i < 10000; ++i) tooMany += "&file=a";
    const struct {
        std::string query;
        int status;
    } cases[] = {
        {"", 400},
        {"dir=", 404},
        {"file=", 404},
        {"file=" + Encode(trip + "/a.txt") + "&dir=" + Encode(trip), 400},
        {"dir=" + Encode(trip) + "&dir=" + Encode(trip), 400},
        {"dir=" + Encode(trip + "/a.txt"), 404},
        {"dir=" + Encode(tmp / "outside"), 404},
        {"file=" + Encode(tmp / "outside/secret.txt"), 404},
        {"file=" + Encode(trip + "/a.txt") + "&file=" + Encode(tmp / "outside/secret.txt"), 404},
        {"file=" + Encode(trip + "/leak.txt"), 404},
        {"dir=" + Encode(trip + "/leakdir"), 404},
        {"file=" + Encode(trip + "/.hidden"), 404},
        {"dir=" + Encode(trip + "/.ssh"), 404},
        {"dir=" + Encode(trip + "/AppData"), 404},
        {"file=" + Encode(trip + "/missing.txt"), 404},
        {"file=" + Encode(trip + "/a.txt") + "%00", 404},
        {"file=" + Encode(trip + "/a.txt\nContent-Type: text/html"), 404},
        {many.substr(1), 400},
        {tooMany.substr(1), 0},  // longer than a request line may be: 414
    };
    for (const auto& c : cases) {
        const Reply r = Get("/zip?" + c.query);
        if (c.status == 0)
            EXPECT_EQ(r.statusLine.substr(9, 1), "4") << r.statusLine;
        else
            EXPECT_EQ(r.statusLine.substr(9, 3), std::to_string(c.status)) << c.query.substr(0, 200);
        EXPECT_EQ(r.Header("Content-Type").find("zip"), std::string::npos) << c.query.substr(0, 200);
        EXPECT_EQ(r.body.find("SECRET"), std::string::npos);
    }
    // Off like downloads: the request then reaches the static files.
    Configure("[settings]\nenabledownload=0\ndirs=\"" + share + "\"\n");
    EXPECT_EQ(Get("/zip?dir=" + Encode(trip)).statusLine, "HTTP/1.1 404 Not Found");
}

}  // namespace
