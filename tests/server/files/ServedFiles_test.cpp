// Static files and downloads through a real server on loopback, with the
// handlers registered as the server registers them: downloads first, static
// files last.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "server/files/downloadHandler.h"
#include "server/files/fileRequestHandler.h"
#include "server/routing/httpsrv.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/support/HostOnly.h"

namespace {

using filestest::Encode;
using filestest::Exchange;
using filestest::Reply;
using filestest::TempFolder;

// Runs a real THttpServer on a loopback port over a temporary folder, sends it raw HTTP requests
// and checks the parsed replies. SetUp writes the web root and the configuration, registers the
// download handler ahead of the static one and waits for the port. Get then builds a request for
// the running server, and tests that need another header call Exchange themselves. The
// configuration file is shared by tests and handler: a test may rewrite it between two requests,
// and the next reply must follow it. GoogleTest makes a new fixture object for each test, so no
// folder, setting or server carries over.
class ServedFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        tmp.Write("root/index.html", "<p>home</p>");
        tmp.Write("root/docs/index.html", "docs");
        // Without links (Windows) "/leak.txt" is simply missing.
        tmp.TryLink(tmp.Write("secret.txt", "SECRET"), "root/leak.txt");
        // The files a test downloads lie in the temporary folder: it is shared.
        tmp.Write("config.ini", "[settings]\ndirs=\"" + tmp.Path() + "\"\n");
        auto download = std::make_shared<TDownloadHandler>();
        download->SetIniFile(config);
        server.RegisterHandler(download);
        server.RegisterHandler(std::make_shared<TFileRequestHandler>(tmp / "root"));
        // Port 0 lets the system pick a free port, so test programs running side by side do not
        // collide. The number picked is read back through ListeningPort().
        server.SetPort("0");
        server.SetLocalAddress("127.0.0.1");
        server.SetActive(true);
        // ListeningPort() stays 0 until the server listens, so this polls up to 600 times at 10
        // ms, about 6 seconds, before the assertion below gives up.
        for (int i = 0; i < 600 && server.ListeningPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(server.ListeningPort(), 0);
    }
    // The target goes into the request line as it stands, so callers must encode blanks and other
    // special bytes first. "Connection: close" asks the server to end the connection after this
    // one reply.
    Reply Get(const std::string& target, const std::string& method = "GET") {
        return Reply(Exchange(server.ListeningPort(),
                              method + " " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    }

    // The order of these members matters: config is initialised from tmp, and destruction runs
    // backwards, so the server goes before the folder it serves from.
    TempFolder tmp;
    ConfigFile config{tmp / "config.ini"};
    THttpServer server;
};

// A small file is kept in memory between requests; an edit made before a
// request is sent counts for it, even one that keeps the size and the
// modification time.
TEST_F(ServedFilesTest, AnEditCountsForTheNextRequest) {
    const std::string page = tmp.Write("root/page.txt", "first");
    // Kept so that the edit below can be given the same modification time as the first version.
    const auto written = std::filesystem::last_write_time(page);
    // A file changed within the last two seconds is not kept.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The first request can fill the copy in memory; the repeats can then be answered from it.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Get("/page.txt").body, "first");
    tmp.Write("root/page.txt", "secnd");
    // "secnd" has five bytes like "first", and with the old time put back neither size nor
    // modification time shows the edit. A cache that compares only these two would still answer
    // "first".
    std::filesystem::last_write_time(page, written);
    EXPECT_EQ(Get("/page.txt").body, "secnd");
}

TEST_F(ServedFilesTest, StaticFilesRedirectsAndNotFound) {
    const Reply home = Get("/");
    EXPECT_EQ(home.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(home.Header("Content-Type"), "text/html");
    // "<p>home</p>" is 3 + 4 + 4 = 11 bytes.
    EXPECT_EQ(home.Header("Content-Length"), "11");
    EXPECT_NE(home.Header("Last-Modified"), "");
    EXPECT_EQ(home.body, "<p>home</p>");

    // HEAD must announce the length GET would send, 11, while the body stays empty.
    const Reply head = Get("/", "HEAD");
    EXPECT_EQ(head.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(head.Header("Content-Length"), "11");
    EXPECT_EQ(head.body, "");

    const Reply redirect = Get("/docs");
    EXPECT_EQ(redirect.statusLine, "HTTP/1.1 302 Found");
    EXPECT_EQ(redirect.Header("Location"), "/docs/");
    // More slashes in front would make the Location name another server.
    EXPECT_EQ(Get("//docs").Header("Location"), "/docs/");
    EXPECT_EQ(Get("///docs").Header("Location"), "/docs/");
    EXPECT_EQ(Get("/docs/").body, "docs");

    // A missing file, a climb out of the root, the same climb with encoded dots, a link leading
    // outside, and a climb that first goes down: two folders in and three up ends one above the
    // root. The reply must be the same for each.
    for (const char* target :
         {"/nothing.html", "/../secret.txt", "/%2E%2E/secret.txt", "/leak.txt", "/docs/x/../../../secret.txt"}) {
        const Reply missing = Get(target);
        EXPECT_EQ(missing.statusLine, "HTTP/1.1 404 Not Found") << target;
        EXPECT_EQ(missing.Header("Content-Type"), "text/html") << target;
        EXPECT_EQ(missing.body, "Not found.") << target;
    }
}

TEST_F(ServedFilesTest, DownloadsWithTheirOwnHeaderLines) {
    const std::string file = tmp.Write("data/report.txt", "0123456789");
    const Reply r = Get("/download?file=" + Encode(file));
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_TRUE(r.HasLine("Content-length: 10"));
    EXPECT_TRUE(r.HasLine("Content-disposition: attachment; filename=report.txt"));
    // The handler spells its line "Content-length"; a count of one shows that the server did not
    // add its own beside it.
    EXPECT_EQ(r.Count("Content-Length"), 1);
    EXPECT_EQ(r.Count("Content-Type"), 1);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.body, "0123456789");

    const Reply part = Reply(Exchange(
        server.ListeningPort(), "GET /download?file=" + Encode(file) +
                                    " HTTP/1.1\r\nHost: localhost\r\nRange: bytes=2-4\r\nConnection: close\r\n\r\n"));
    // Both ends of a range are inclusive, so 2-4 is three bytes, and the number after the slash is
    // the size of the whole file.
    EXPECT_EQ(part.statusLine, "HTTP/1.1 206 Partial Content");
    EXPECT_EQ(part.Header("Content-Range"), "bytes 2-4/10");
    EXPECT_EQ(part.body, "234");

    EXPECT_EQ(Get("/download").statusLine, "HTTP/1.1 404 Not Found");
    // The empty body tells this 404 from the static handler's "Not found.", so it shows which
    // handler answered.
    EXPECT_EQ(Get("/download").body, "");
    EXPECT_EQ(Get("/download?file=" + Encode(tmp / "data")).statusLine, "HTTP/1.1 404 Not Found");
    // Declined paths end at the static files' 404.
    EXPECT_EQ(Get("/Download?file=" + Encode(file)).body, "Not found.");
    // The path must match exactly: another case, as above, or a slash at the end is enough to be
    // declined.
    EXPECT_EQ(Get("/download/?file=" + Encode(file)).body, "Not found.");
}

TEST_F(ServedFilesTest, DownloadsOutsideTheSharedFoldersLookMissing) {
    const std::string shared = tmp.MakeDir("shared");
    tmp.Write("shared/a.txt", "shared file");
    // Narrows the sharing from the whole temporary folder to "shared", which puts secret.txt
    // outside.
    config.WriteText("settings", "dirs", shared);
    // Every reply as sent, apart from its date.
    const auto withoutDate = [](const Reply& r) {
        // The date may move on by a second between two requests and would make equal replies
        // differ.
        std::string text = r.statusLine + "\n";
        for (const std::string& line : r.lines)
            if (!Reply::Names(line, "Date")) text += line + "\n";
        return text + r.body;
    };
    const std::string missing = withoutDate(Get("/download?file=" + Encode(shared + "/missing.txt")));
    // The reference itself must be a 404, or the comparisons below could agree on a wrong reply.
    EXPECT_EQ(missing.rfind("HTTP/1.1 404 Not Found\n", 0), 0u) << missing;
    // A file outside, a climb out of the shared folder, a hidden file and a file inside a hidden
    // folder. Comparing whole replies ensures that no status, header or body gives away that these
    // exist.
    std::vector<std::string> refused = {tmp / "secret.txt", shared + "/../secret.txt", tmp.Write("shared/.hidden", "h"),
                                        tmp.Write("shared/.ssh/id_rsa", "k")};
    if (tmp.TryLink(tmp / "secret.txt", "shared/link.txt")) refused.push_back(shared + "/link.txt");
    for (const std::string& path : refused)
        EXPECT_EQ(withoutDate(Get("/download?file=" + Encode(path))), missing) << path;
    // The counterpart: a plain shared file is still served, so the refusals do not come from
    // sharing nothing.
    EXPECT_EQ(Get("/download?file=" + Encode(shared + "/a.txt")).body, "shared file");
}

TEST_F(ServedFilesTest, ShownInlineOrAsAttachmentWithTypeAndSandbox) {
    struct Case {
        const char* name;
        const char* type;
        bool sandboxed;
    };
    // Whatever can carry script is sandboxed; media players cannot work there.
    const Case cases[] = {
        {"page.html", "text/html", true},
        {"pic.svg", "image/svg+xml", true},
        {"doc.pdf", "application/pdf", true},
        {"clip.webm", "video/webm", false},
        {"song.mp3", "audio/mpeg", false},
        {"pic.PNG", "image/png", true},
        {"data.xyz", "application/octet-stream", true},
    };
    // Only the exact value 1 shows a file inline; other values fall back to attachment.
    const std::pair<const char*, const char*> forms[] = {
        {"", "attachment"},
        {"&inline=1", "inline"},
        {"&inline=0", "attachment"},
        {"&inline=yes", "attachment"},
    };
    for (const auto& c : cases) {
        // Every file holds the same bytes, so the expected type can only come from the name, and
        // "pic.PNG" shows that the case of the extension does not count.
        const std::string file = tmp.Write(std::string("shown/") + c.name, "<script>x</script>");
        for (const auto& [parameter, kind] : forms) {
            const std::string target = "/download?file=" + Encode(file) + parameter;
            const Reply r = Get(target);
            EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << target;
            EXPECT_EQ(r.Header("Content-Disposition"), std::string(kind) + "; filename=" + c.name) << target;
            EXPECT_EQ(r.Count("Content-Type"), 1) << target;
            EXPECT_EQ(r.Header("Content-Type"), c.type) << target;
            EXPECT_EQ(r.Header("X-Content-Type-Options"), "nosniff") << target;
            // The sandbox joins the server's own policy against framing.
            EXPECT_EQ(r.Header("Content-Security-Policy"),
                      c.sandboxed ? "frame-ancestors 'none'; sandbox" : "frame-ancestors 'none'")
                << target;
            EXPECT_EQ(r.body, "<script>x</script>") << target;
        }
    }
}

TEST_F(ServedFilesTest, RangesOfAFileShownInline) {
    const std::string file = tmp.Write("media/clip.webm", "0123456789");
    const Reply part = Reply(Exchange(
        server.ListeningPort(), "GET /download?inline=1&file=" + Encode(file) +
                                    " HTTP/1.1\r\nHost: localhost\r\nRange: bytes=7-\r\nConnection: close\r\n\r\n"));
    EXPECT_EQ(part.statusLine, "HTTP/1.1 206 Partial Content");
    // An open range runs to the last byte: of ten bytes, 7- gives 7 to 9.
    EXPECT_EQ(part.Header("Content-Range"), "bytes 7-9/10");
    EXPECT_EQ(part.Header("Content-Type"), "video/webm");
    EXPECT_EQ(part.Header("Content-Disposition"), "inline; filename=clip.webm");
    EXPECT_EQ(part.Header("X-Content-Type-Options"), "nosniff");
    EXPECT_EQ(part.body, "789");
}

TEST_F(ServedFilesTest, WebrootFilesCarryTheirTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"index.html", "text/html"},
        {"search.css", "text/css; charset=utf-8"},
        {"search.js", "text/javascript; charset=utf-8"},
        {"viewer.mjs", "text/javascript; charset=utf-8"},
        {"manifest.json", "application/json"},
        {"icon.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"photo.webp", "image/webp"},
        {"font.woff2", "font/woff2"},
        {"LICENSE", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) {
        // index.html already exists from SetUp. The rest hold a single "x", so the type has to
        // follow from the extension, and LICENSE, having none, gets the general binary type.
        if (std::string(name) != "index.html") tmp.Write(std::string("root/") + name, "x");
        const Reply r = Get(std::string("/") + name);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(r.Header("Content-Type"), type) << name;
    }
}

TEST_F(ServedFilesTest, SwitchingDownloadsOffAndOnWithoutRestart) {
    const std::string target = "/download?file=" + Encode(tmp.Write("a.bin", "abc"));
    config.WriteText("settings", "enabledownload", "0");
    const Reply off = Get(target);
    EXPECT_EQ(off.statusLine, "HTTP/1.1 404 Not Found");
    // This body is the static handler's: switched off, the download handler declines the request
    // instead of sending its own empty 404.
    EXPECT_EQ(off.body, "Not found.");
    config.WriteText("settings", "enabledownload", "1");
    const Reply on = Get(target);
    EXPECT_EQ(on.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(on.body, "abc");
}

TEST_F(ServedFilesTest, FileNamesCannotInjectHeaders) {
    SKIP_ON_WINDOWS("file names with line breaks, which Windows refuses");
    const std::string names[] = {"a\r\nSet-Cookie: stolen=1", "b\nX-Injected: 1", "c\rLocation: evil",
                                 "d\"; filename=evil.exe", "e;f,g h.txt"};
    for (const auto& name : names) {
        // Linux allows line breaks and quotes in file names, so these files really exist; Encode
        // carries the names through the request line.
        const std::string path = tmp.Write("inject/" + name, "x");
        const Reply r = Get("/download?file=" + Encode(path));
        EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK") << name;
        EXPECT_EQ(r.Count("Set-Cookie"), 0);
        EXPECT_EQ(r.Count("X-Injected"), 0);
        EXPECT_EQ(r.Count("Location"), 0);
        // A line break copied into the header would start a new line, which the counts above would
        // find; the name must stay within this single one.
        EXPECT_EQ(r.Count("Content-Disposition"), 1);
        const std::string value = r.Header("Content-Disposition");
        EXPECT_EQ(value.rfind("attachment; filename=\"", 0), 0u) << value;
        // Such names are sent twice: in quotes, and in the extended filename* form, which carries
        // special bytes percent-encoded.
        EXPECT_NE(value.find("; filename*=UTF-8''"), std::string::npos) << value;
        EXPECT_EQ(r.body, "x");
    }
}

}  // namespace
