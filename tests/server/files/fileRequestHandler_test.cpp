// The static file handler: mapping of request targets to the document root,
// default documents, redirects, the folder listing and the escape checks. The
// cases with symbolic links or names Windows refuses are Linux ones (see
// tests/CMakeLists.txt).

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "server/files/fileRequestHandler.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/support/HostOnly.h"

namespace {

namespace fs = std::filesystem;
using filestest::TempFolder;

// "café.txt" as the code page writes it, the way the server names the file.
const std::string Cafe = platform::Utf8ToAnsi("caf\xC3\xA9.txt");

// Gives each test a fresh document root with a folder beside it that lies outside the root.
// Process runs one look-up and collects its results; Check runs a table of targets through Process
// and judges every result by the expected status.
class FileHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stands beside the root, not below it, so a look-up that finds it has left the root.
        tmp.Write("outside/secret.txt", "SECRET");
        tmp.Write("root/index.html", "I");
        tmp.Write("root/default.html", "D");
        tmp.Write("root/b.txt", "B");
        tmp.Write("root/a/b.txt", "AB");
        tmp.Write("root/docs/index.htm", "DOCS");
        tmp.MakeDir("root/empty");
        tmp.MakeDir("root/sub/index.html");  // a folder: not a default document
        tmp.Write("root/sub/default.htm", "SUB");
        tmp.Write("root/" + Cafe, "CAFE");
        tmp.Write("root/a b.txt", "SPACE");
        // Ends in a slash, so a relative name can be appended directly to form the expected path.
        root = tmp / "root/";
    }

    struct Case {
        std::string target;
        int status;
        std::string local;  // relative to the root for 200, the location for 302
    };
    // Each target, looked up with and without opening the file.
    void Check(const std::vector<Case>& cases) {
        // The root is passed without its closing slash here, while the expected paths are built
        // with one, so the handler has to add it itself.
        TFileRequestHandler handler(tmp / "root");
        for (const auto& c : cases)
            for (const bool open : {false, true}) {
                SCOPED_TRACE("target: " + c.target + (open ? ", opened in the look-up" : ""));
                const Outcome o = Process(handler, c.target, open);
                EXPECT_EQ(o.status, c.status);
                // A file handed over opened is the one named, whatever way it was found.
                if (o.opened) {
                    // Not every 200 hands over an open file, as links are served by path, so a
                    // missing one is accepted here. PlainFilesAreOpenedInTheLookUp is the test
                    // that insists on it.
                    EXPECT_EQ(c.status, 200);
                    EXPECT_EQ(*o.opened, tmp.Read("root/" + c.local));
                }
                // A found file is reported by its path alone and the body stays empty. On a
                // redirect the same path output carries the new location instead.
                if (c.status == 200) {
                    EXPECT_EQ(o.localPath, root + c.local);
                    EXPECT_EQ(o.body, "");
                } else if (c.status == 302) {
                    EXPECT_EQ(o.localPath, c.local);
                } else {
                    EXPECT_EQ(o.localPath, "");
                    EXPECT_EQ(o.body, "Not found.");
                }
            }
    }

    // Check uses this type although it stands further down: member function bodies are compiled as
    // if they followed the whole class.
    struct Outcome {
        std::string localPath;
        int status = 0;
        std::string body;
        std::optional<std::string> opened;  // what the handed-over file holds
    };
    Outcome Process(TFileRequestHandler& handler, const std::string& target, bool open = false) {
        Outcome o;
        std::unique_ptr<platform::FileStream> file;
        // The null pointer asks for the look-up alone; with a place to put the stream, the handler
        // may also hand over the opened file.
        handler.ProcessPath(target, o.localPath, o.status, o.body, open ? &file : nullptr);
        if (file) {
            std::string content(static_cast<std::size_t>(file->Size()), '\0');
            // Cuts the buffer to the bytes really read. A negative result counts as 0, because
            // cast to an unsigned size it would ask for an enormous string.
            content.resize(
                static_cast<std::size_t>(std::max<std::int64_t>(0, file->Read(content.data(), file->Size()))));
            o.opened = content;
        }
        return o;
    }

    TempFolder tmp;
    std::string root;
};

TEST_F(FileHandlerTest, MapsTargetsToFilesRedirectsAndNotFound) {
    EXPECT_EQ(TFileRequestHandler(tmp / "root").Root(), root);
    // Several of the 404 targets sit next to a file that a wrong reading would find. "a b.txt"
    // exists, so "/a+b.txt" shows that a plus is not turned into a blank, and b.txt exists, so
    // "/b.txt%00.html" shows that the name is not cut at the zero byte. "/%2e%2e/b.txt" needs the
    // escapes decoded before the dots are judged, and "/b.txt?a/../../x" needs the query removed
    // before that. "/a/../b.txt" stays inside the root, while "/a/../../b.txt" climbs one step too
    // far.
    Check({
        {"/", 200, "index.html"},
        {"/index.html", 200, "index.html"},
        {"/a/../b.txt", 200, "b.txt"},
        {"/a/./b.txt", 200, "a/b.txt"},
        {"//b.txt", 200, "b.txt"},
        {"/./b.txt", 200, "b.txt"},
        {"/b.txt/", 200, "b.txt"},
        {"http://host:20800/index.html", 200, "index.html"},
        {"/caf%C3%A9.txt", 200, Cafe},  // UTF-8 in the target, the code page on disk
        {"/a%20b.txt", 200, "a b.txt"},
        {"/docs/", 200, "docs/index.htm"},
        {"/sub/", 200, "sub/default.htm"},
        {"/index.html?v=2", 200, "index.html"},  // the query is no part of the name
        {"/?v=2", 200, "index.html"},
        {"/docs/?x=1", 200, "docs/index.htm"},
        {"/b.txt?", 200, "b.txt"},
        {"/b.txt?a/../../x", 200, "b.txt"},
        {"/docs", 302, "/docs/"},
        {"http://host/docs", 302, "http://host/docs/"},
        {"/docs?x=1", 302, "/docs/?x=1"},  // the query goes along
        {"", 302, "/"},
        {"/../b.txt", 404, ""},
        {"/a/../../b.txt", 404, ""},
        {"/%2e%2e/b.txt", 404, ""},
        {"/a/..%2F..%2Fb.txt", 404, ""},
        {"/nothing?v=2", 404, ""},
        {"/a+b.txt", 404, ""},
        {"/b*.txt", 404, ""},
        {"/b%3F.txt", 404, ""},
        {"/*", 404, ""},
        {"/b.txt%00.html", 404, ""},
        {"/nothing", 404, ""},
        {"/empty/", 404, ""},
    });
}

// Symbolic links, which an ordinary Windows program (and Wine) cannot make,
// and names of Linux alone: "\" as a name byte, a name in UTF-8.
class FileHandlerLinksTest : public FileHandlerTest {
protected:
    void SetUp() override {
        SKIP_ON_WINDOWS("symbolic links, which an ordinary Windows program (and Wine) cannot make");
        // This override replaces the base version, which has to run first: it sets root and writes
        // the files that the links below lead to.
        FileHandlerTest::SetUp();
        tmp.Write("root/\xE4\xB8\xAD.txt", "ZHONG");
        tmp.Write("root/back\\slash.txt", "BS");
        tmp.Link(tmp / "outside/secret.txt", "root/outside-link");
        // A relative link is resolved from the folder that holds it: from root/, "../outside" is
        // the folder beside the root.
        tmp.Link("../outside", "root/outdir");
        tmp.Link("b.txt", "root/inlink");
        tmp.Link("../b.txt", "root/a/up");
        // Leaves the root and comes back: from root/a, "../../root/docs" ends in root/docs. It is
        // expected to work, so the place where a link ends counts, not the way there.
        tmp.Link("../../root/docs", "root/a/docs-again");
        tmp.Link(tmp / "outside/secret.txt", "root/linkdoc/index.html");
        tmp.Write("root/linkdoc/index.htm", "LINKDOC");
    }
};

TEST_F(FileHandlerLinksTest, LinksInsideTheRootAreFollowedAndLinksOutOfItAreNotFound) {
    // The expected path is the name asked for, not the link's destination: "/a/up" gives a/up,
    // though the bytes are those of b.txt. "/outdir" is a folder named without its slash, yet it
    // gets 404 and not the redirect that "/docs" gets, because it lies outside.
    Check({
        {"/%E4%B8%AD.txt", 200, "\xE4\xB8\xAD.txt"},
        {"/back%5Cslash.txt", 200, "back\\slash.txt"},  // "\" is an ordinary name byte here
        {"/inlink", 200, "inlink"},
        {"/a/up", 200, "a/up"},
        {"/a/docs-again/index.htm", 200, "a/docs-again/index.htm"},
        {"/linkdoc/", 200, "linkdoc/index.htm"},  // index.html leads outside: the next one counts
        {"/outside-link", 404, ""},
        {"/outdir/", 404, ""},
        {"/outdir/secret.txt", 404, ""},
        {"/outdir", 404, ""},
    });
}

TEST_F(FileHandlerTest, PlainFilesAreOpenedInTheLookUp) {
    TFileRequestHandler handler(tmp / "root");
    // An optional without a value is unequal to any string, so a file that was found but not
    // handed over fails here too.
    EXPECT_EQ(Process(handler, "/b.txt", true).opened, "B");
    EXPECT_EQ(Process(handler, "/a/b.txt", true).opened, "AB");
    EXPECT_EQ(Process(handler, "/", true).opened, "I");
    EXPECT_EQ(Process(handler, "/sub/", true).opened, "SUB");
}

TEST_F(FileHandlerLinksTest, LinksTakeTheGeneralWay) {
    TFileRequestHandler handler(tmp / "root");
    // Links are found through their real location, and served by path.
    for (const char* target : {"/inlink", "/a/up", "/a/docs-again/index.htm"}) {
        SCOPED_TRACE(target);
        const Outcome o = Process(handler, target, true);
        EXPECT_EQ(o.status, 200);
        // The status is still 200: only the open stream is missing, and the caller has to open the
        // file by its path.
        EXPECT_FALSE(o.opened);
    }
}

// One handler serves all the steps while the folder changes beneath it, so a remembered earlier
// answer would fail. The steps put index.html before default.html, default.htm before
// default.html, and index.htm before default.htm.
TEST_F(FileHandlerTest, DefaultDocumentsInTheirOrder) {
    TFileRequestHandler handler(tmp / "root");
    EXPECT_EQ(Process(handler, "/").localPath, root + "index.html");
    std::filesystem::remove(root + "index.html");
    EXPECT_EQ(Process(handler, "/").localPath, root + "default.html");
    tmp.Write("root/default.htm", "x");
    EXPECT_EQ(Process(handler, "/").localPath, root + "default.htm");
    tmp.Write("root/index.htm", "x");
    EXPECT_EQ(Process(handler, "/").localPath, root + "index.htm");

    std::string dir = root + "empty/";
    // The folder is passed by reference and is expected back unchanged when no default document is
    // found.
    EXPECT_FALSE(handler.FindDefaultDocument(dir));
    EXPECT_EQ(dir, root + "empty/");
}

TEST_F(FileHandlerTest, MissingRootAnswersNotFound) {
    // Creating the handler on a folder that does not exist must not fail; the answers do. Even
    // "/docs", a redirect in the usual root, is 404 here.
    TFileRequestHandler handler(tmp / "no-such-root/");
    for (const char* target : {"/", "/index.html", "/docs"}) {
        const Outcome o = Process(handler, target);
        EXPECT_EQ(o.status, 404) << target;
        EXPECT_EQ(o.body, "Not found.");
    }
}

TEST(FileHandlerRoot, DefaultRootIsWebrootBesideTheExecutable) {
    TFileRequestHandler handler;
    // The name is appended directly to the folder of the executable, so PathFolder has to keep the
    // closing separator.
    EXPECT_EQ(handler.Root(), std::string(platform::PathFolder(platform::OwnExecutablePath())) + "webroot/");
    EXPECT_EQ(handler.GetName(), "FileServer");
    EXPECT_FALSE(handler.AllowListing);
}

TEST_F(FileHandlerTest, HandleRequestAnswersEveryOutcome) {
    TFileRequestHandler handler(tmp / "root");
    // Sends one target through HandleRequest and returns the filled response. The handler must
    // return true for each outcome, a missing file included, as it has then answered the request
    // itself.
    auto run = [&](const std::string& target) {
        auto request = std::make_unique<THttpRequest>();
        auto response = std::make_unique<THttpRequest>();
        request->URL = target;
        // Starting from 404 shows that the 200 and the 302 below were set by the handler.
        response->SetStatusCode(404);
        EXPECT_TRUE(handler.HandleRequest(request, response));
        return response;
    };
    auto file = run("/");
    EXPECT_EQ(file->StatusCode, 200);
    // Stops the test if there is no stream, since the next line dereferences it. The size of 1 is
    // the single letter in index.html.
    ASSERT_TRUE(file->ContentStream);
    EXPECT_EQ(file->ContentStream->Size(), 1);
    EXPECT_EQ(file->ContentType(), "text/html");
    EXPECT_NE(file->Headers.GetHeader("Last-Modified"), "");

    auto redirect = run("/docs");
    EXPECT_EQ(redirect->StatusCode, 302);
    EXPECT_EQ(redirect->StatusText, "Found");
    // The location is what ProcessPath reports as the local path for a 302; no file stream goes
    // with it.
    EXPECT_EQ(redirect->Location(), "/docs/");
    EXPECT_FALSE(redirect->ContentStream);

    auto missing = run("/../etc/passwd");
    EXPECT_EQ(missing->StatusCode, 404);
    EXPECT_EQ(missing->Content, "Not found.");
    EXPECT_EQ(missing->ContentType(), "text/html");
    EXPECT_FALSE(missing->ContentStream);
}

TEST(NormalizePath, ResolvesDotsInsideThePath) {
    // Empty and "." parts vanish, and ".." removes the part before it. In "a/../b/../c/d/.." a and
    // b are each removed again, then d, which leaves "c". A closing slash survives, as in "a//b/",
    // but a final ".." leaves none: "a/b/.." becomes "a".
    const std::pair<std::string, std::string> ok[] = {
        {"a/b.txt", "a/b.txt"},
        {"a/./b.txt", "a/b.txt"},
        {"a/../b.txt", "b.txt"},
        {"a//b/", "a/b/"},
        {"a/b/../../c", "c"},
        {"a/..", ""},
        {"./", ""},
        {"a/b/./", "a/b/"},
        {"a/../b/../c/d/..", "c"},
        {"a/b/..", "a"},
    };
    for (const auto& [in, out] : ok) {
        std::string path = in;
        EXPECT_TRUE(NormalizePath(path)) << in;
        EXPECT_EQ(path, out) << in;
    }
    // Refused as soon as a ".." has no part left to remove. In "a/../.." the first one takes away
    // a and the second finds nothing. What the path holds after such a refusal is not checked.
    for (const char* bad : {"..", "../a", "a/../../b", "a/../..", "./../a"}) {
        std::string path = bad;
        EXPECT_FALSE(NormalizePath(path)) << bad;
    }
    // "..." is a name on Linux; Windows would strip its dots. Either way the
    // path is left as it was.
    std::string dots = ".../x";
    EXPECT_EQ(NormalizePath(dots), !platform::HasDriveLetters);
    EXPECT_EQ(dots, ".../x");
}

TEST(FormatSize, UnitsAndBounds) {
    // 1024 to the third power. The 64-bit type is needed below, where 1024 * GB is 2 to the 40th.
    const std::int64_t GB = 1073741824;
    // A unit is used up to and including 1024 of it and changes one byte later: 1024 is still
    // bytes, while 1025 / 1024 is shown as "1.0 kb". Plain bytes have two blanks before the unit,
    // the others one.
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0  b"},       {1024, "1024  b"},  {1025, "1.0 kb"},         {1048576, "1024.0 kb"},    {1048577, "1.0 Mb"},
        {GB, "1024.0 Mb"}, {GB + 1, "1.0 Gb"}, {1024 * GB, "1024.0 Gb"}, {1024 * GB + 1, "1.0 Tb"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(FormatSize(size), text) << size;
}

class ListingTest : public FileHandlerTest {
protected:
    // Lists dir under the heading target. The two are independent, so a test can list a folder
    // outside the root or put markup into the heading alone.
    std::string List(const std::string& target, const std::string& dir) {
        TFileRequestHandler handler(tmp / "root");
        handler.AllowListing = true;
        // Old content that the page has to replace: a later test expects the body to begin with
        // the html tag.
        std::string body = "untouched";
        EXPECT_TRUE(handler.ListDirectory(target, dir, body));
        return body;
    }
};

TEST_F(ListingTest, OffUnlessSwitchedOn) {
    TFileRequestHandler handler(tmp / "root");
    std::string body = "untouched";
    // With listing off the call returns false and leaves the body alone.
    EXPECT_FALSE(handler.ListDirectory("/empty/", root + "empty/", body));
    EXPECT_EQ(body, "untouched");
    // A folder without a default document then answers 404.
    handler.AllowListing = true;
    std::string local;
    int status = 0;
    handler.ProcessPath("/empty/", local, status, body);
    EXPECT_EQ(status, 200);
    // An empty path together with 200 means that the answer is in the body, not in a file.
    EXPECT_EQ(local, "");
    EXPECT_NE(body.find("Listing of /empty/<br><hr>"), std::string::npos);
}

TEST_F(ListingTest, RowsFoldersFirstSortedWithoutDotEntries) {
    // 2048 bytes make exactly the "2.0 kb" that the size column is searched for below.
    tmp.Write("list/zeta.txt", std::string(2048, 'z'));
    tmp.Write("list/Alpha.txt", "a");
    tmp.Write("list/.hidden", "h");
    tmp.MakeDir("list/beta");
    tmp.MakeDir("list/Gamma");
    const std::string body = List("/list/", tmp / "list/");

    // Searching backwards from position 0 can match only at the very start, so this tests the
    // beginning of the page.
    EXPECT_EQ(body.rfind("<html><head>\r\n<style type=\"text/css\">\r\nimg { border: 0;", 0), 0u);
    EXPECT_NE(body.find("\r\ntd  { font-family: monospace;"), std::string::npos);
    EXPECT_NE(body.find("</style>\r\n</head><body>\r\nListing of /list/<br><hr>\r\n"
                        "<a href=\"..\">Up to higher level directory</a><br>\r\n<br>\r\n<table>\r\n"),
              std::string::npos);
    EXPECT_NE(body.find("</table>\r\n</body></html>\r\n"), std::string::npos);
    EXPECT_EQ(body.find("href=\"./\""), std::string::npos);
    // The link to the higher level is written ".." without a slash, so this looks only for a
    // folder row.
    EXPECT_EQ(body.find("href=\"../\""), std::string::npos);

    // Finds the position of a row, reporting it if absent; the positions are then compared to
    // prove the order.
    const auto at = [&](const std::string& s) {
        const auto p = body.find(s);
        EXPECT_NE(p, std::string::npos) << s;
        return p;
    };
    const auto beta = at("<tr><td><a href=\"beta/\">beta</a><td>(DIR)<td></tr>\r\n");
    const auto gamma = at("<tr><td><a href=\"Gamma/\">Gamma</a><td>(DIR)<td></tr>\r\n");
    const auto hidden = at("<tr><td><a href=\".hidden\">.hidden</a><td>1  b<td>");
    const auto alpha = at("<tr><td><a href=\"Alpha.txt\">Alpha.txt</a><td>1  b<td>");
    const auto zeta = at("<tr><td><a href=\"zeta.txt\">zeta.txt</a><td>2.0 kb<td>");
    // Folders come first, then files, both sorted without regard to case. By byte value "Gamma"
    // would stand before "beta", as capitals have the lower codes.
    EXPECT_LT(beta, gamma);
    EXPECT_LT(gamma, hidden);
    EXPECT_LT(hidden, alpha);
    EXPECT_LT(alpha, zeta);
    // The time column has no blanks: they are written as &nbsp;.
    const auto timeStart = body.find("2.0 kb<td>", zeta) + 10;
    const std::string time = body.substr(timeStart, body.find("</tr>", zeta) - timeStart);
    EXPECT_NE(time, "");
    EXPECT_EQ(time.find(' '), std::string::npos) << time;
}

TEST_F(ListingTest, RootHasNoUpLink) {
    const std::string body = List("/", root);
    EXPECT_NE(body.find("Listing of /<br><hr>\r\n<br>\r\n<table>"), std::string::npos);
    EXPECT_EQ(body.find("Up to higher level directory"), std::string::npos);
}

TEST_F(ListingTest, NamesNeverBecomeMarkup) {
    SKIP_ON_WINDOWS("names with <, >, quotes and :, which Windows refuses");
    // A file name cannot contain a slash, so the closing tag is written with a backslash.
    tmp.Write("evil/<script>alert(1)<\\script>.txt", "x");
    tmp.Write("evil/\"onmouseover=\"alert(1).txt", "x");
    tmp.Write("evil/javascript:alert(1)", "x");
    tmp.Write("evil/a&b c%.txt", "x");
    tmp.MakeDir("evil/<b>dir");
    // The heading comes from the request target, so it carries markup of its own here.
    const std::string body = List("/evil/<img src=x>/", tmp / "evil/");

    EXPECT_EQ(body.find("<script>"), std::string::npos);
    EXPECT_EQ(body.find("<img"), std::string::npos);
    EXPECT_EQ(body.find("<b>"), std::string::npos);
    EXPECT_EQ(body.find("\"onmouseover"), std::string::npos);
    EXPECT_NE(body.find("Listing of /evil/&lt;img src=x&gt;/<br><hr>"), std::string::npos);
    // Each name is escaped in two ways: percent codes in the link, HTML entities in the visible
    // text. An ampersand becomes %26 in the one and &amp; in the other, while a percent sign
    // becomes %25 in the link and stays as it is in the text.
    EXPECT_NE(body.find("<a href=\"%3Cscript%3Ealert%281%29%3C%5Cscript%3E.txt\">"
                        "&lt;script&gt;alert(1)&lt;\\script&gt;.txt</a>"),
              std::string::npos);
    EXPECT_NE(body.find("<a href=\"%22onmouseover%3D%22alert%281%29.txt\">&quot;onmouseover=&quot;alert(1).txt</a>"),
              std::string::npos);
    // A colon in a relative link would make it a scheme.
    EXPECT_NE(body.find("<a href=\"javascript%3Aalert%281%29\">javascript:alert(1)</a>"), std::string::npos);
    EXPECT_NE(body.find("<a href=\"a%26b%20c%25.txt\">a&amp;b c%.txt</a>"), std::string::npos);
    EXPECT_NE(body.find("<a href=\"%3Cb%3Edir/\">&lt;b&gt;dir</a><td>(DIR)"), std::string::npos);
}

TEST_F(ListingTest, LinkedNamesFindTheirFile) {
    // A listed link, followed by a browser, must lead back to the same entry;
    // each name that the code page can write.
    TFileRequestHandler handler(tmp / "root");
    handler.AllowListing = true;
    const std::pair<std::string, std::string> names[] = {
        {"a&b c%\xC3\xA9.txt", "a%26b%20c%25%C3%A9.txt"},
        {"a&b c%\xE4\xB8\xAD.txt", "a%26b%20c%25%E4%B8%AD.txt"},
    };
    for (const auto& [utf8, expected] : names) {
        const std::string name = platform::Utf8ToAnsi(utf8);
        // Skips a name that does not survive the way to the code page and back, since no such file
        // could be named here.
        if (platform::AnsiToUtf8(name) != utf8) continue;
        SCOPED_TRACE(utf8);
        // Leaves a single entry in each round, so the link found below is sure to be the one just
        // written.
        fs::remove_all(root + "list");
        tmp.Write("root/list/" + name, "x");
        std::string body;
        ASSERT_TRUE(handler.ListDirectory("/list/", root + "list/", body));
        const std::string href = "<a href=\"";
        // The letter a is part of the search so that it passes over the link to the higher level,
        // which begins with a dot.
        const auto p = body.find(href + "a");
        ASSERT_NE(p, std::string::npos);
        const auto start = p + href.size();
        const std::string link = body.substr(start, body.find('"', start) - start);
        EXPECT_EQ(link, expected);
        std::string local, text;
        int status = 0;
        // Appending the link to the folder's address is what a browser does with a relative link.
        handler.ProcessPath("/list/" + link, local, status, text);
        EXPECT_EQ(status, 200);
        EXPECT_EQ(local, root + "list/" + name);
    }
}

}  // namespace
