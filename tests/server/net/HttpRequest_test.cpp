// The request/response object: status, request line, parameters, forms,
// properties and files (a file that cannot be opened in HttpRequest_posix_test).

#include "server/net/HttpRequest.h"

#include "platform/FileStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>

namespace {

TEST(HttpRequest, StatusCodeAndLine) {
    THttpRequest r;
    // A new object begins as HTTP/1.0 with status 500, so a response that nobody fills in reports
    // an error and not a success.
    EXPECT_EQ(r.StatusLine(), "HTTP/1.0 500 Internal Server Error");
    EXPECT_EQ(r.Protocol, "HTTP/1.0");
    EXPECT_EQ(r.StatusCode, 500);
    // Setting 404 first makes sure that "Found" comes from the second call and is not a leftover.
    r.SetStatusCode(404);
    r.SetStatusCode(302);
    EXPECT_EQ(r.StatusText, "Found");
    r.SetStatusCode(299);  // not in the table: the phrase stays
    EXPECT_EQ(r.StatusText, "Found");
    r.Protocol = "HTTP/1.1";
    r.SetStatusCode(416);
    EXPECT_EQ(r.StatusLine(), "HTTP/1.1 416 Requested Range Not Satisfiable");
    EXPECT_EQ(StatusTextOf(417), "Expectation Failed");
    EXPECT_EQ(StatusTextOf(505), "HTTP Version Not Supported");
}

TEST(HttpRequest, RefusalsCarryTheirOwnPhrase) {
    // The response starts as a 404; a refusal must not keep its phrase.
    const std::pair<int, const char*> cases[] = {
        {401, "Unauthorized"},      {403, "Forbidden"},           {421, "Misdirected Request"},
        {429, "Too Many Requests"}, {503, "Service Unavailable"}, {308, "Permanent Redirect"},
    };
    for (const auto& [code, phrase] : cases) {
        THttpRequest r;
        r.Protocol = "HTTP/1.1";
        r.SetStatusCode(404);
        r.SetStatusCode(code);
        EXPECT_EQ(r.StatusLine(), "HTTP/1.1 " + std::to_string(code) + " " + phrase);
    }
}

TEST(HttpRequest, ParseRequestLine) {
    struct Case {
        std::string line, method, url, protocol;
    };
    // The method ends at the first blank and the version is taken from the end, so blanks in
    // between belong to the URL, as in "/a b". Extra blanks around the URL and after the version
    // are dropped. Without a version at the end the protocol stays empty and the rest is URL.
    // Letter case is kept as sent, and "HTTP/1.10" is taken whole, not cut to "HTTP/1.1".
    const Case cases[] = {
        {"GET /index.html HTTP/1.1", "GET", "/index.html", "HTTP/1.1"},
        {"get /index.html http/1.1", "get", "/index.html", "http/1.1"},
        {"GET /a b HTTP/1.1", "GET", "/a b", "HTTP/1.1"},
        {"GET /", "GET", "/", ""},
        {"GET /x HTTP/1.10", "GET", "/x", "HTTP/1.10"},
        {"POST   /p?q=1   HTTP/1.0  ", "POST", "/p?q=1", "HTTP/1.0"},
        {" GET / HTTP/1.1", "", "GET /", "HTTP/1.1"},  // the method ends at the first space
        {"", "", "", ""},
    };
    for (const auto& c : cases) {
        THttpRequest r;
        r.ParseRequestLine(c.line);
        EXPECT_EQ(r.Method, c.method) << c.line;
        EXPECT_EQ(r.URL, c.url) << c.line;
        EXPECT_EQ(r.Protocol, c.protocol) << c.line;
    }
}

TEST(HttpRequest, DecodeHeadersSplitsTheQueryRaw) {
    THttpRequest r;
    r.URL = "/q?a=1&b=%41&&c";
    r.Headers.Add("Cookie: s=1");
    r.DecodeHeaders(true);
    // A doubled '&' leaves no empty item, while the leading '&' in the next query does give an
    // empty first one. The values are not decoded: %41 and + stay as they are.
    EXPECT_EQ(r.Params, (std::vector<std::string>{"a=1", "b=%41", "c"}));
    ASSERT_EQ(r.Cookies.Count(), 1);
    r.URL = "/q?&a=1+2";
    // Decoding again replaces the list instead of adding to it, so a URL without a query leaves it
    // empty.
    r.DecodeHeaders(true);
    EXPECT_EQ(r.Params, (std::vector<std::string>{"", "a=1+2"}));
    r.URL = "/q";
    r.DecodeHeaders(true);
    EXPECT_TRUE(r.Params.empty());

    THttpRequest resp;
    resp.Headers.Add("Set-Cookie: x=1");
    // False reads the headers as those of a response, where cookies come from Set-Cookie and not
    // from Cookie.
    resp.DecodeHeaders(false);
    EXPECT_EQ(resp.Cookies.Count(), 1);
}

// Three parts with one difficulty each: a value with a line end inside, file data that contains
// the boundary text in mid-line, and a part without a name. The blank after \x02 is needed,
// because a hex escape would otherwise swallow the b of binary as another digit.
const std::string FormBody =
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"a\"\r\n"
    "\r\n"
    "line1\r\nline2\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n"
    "Content-Type: application/octet-stream\r\n"
    "\r\n"
    "\x01\x02 binary --XyZ not a delimiter\r\n"
    "--XyZ\r\n"
    "Content-Disposition: form-data\r\n"
    "\r\n"
    "nameless\r\n"
    "--XyZ--\r\n";

TEST(HttpRequest, ParseFormWithBoundaryFromTheHeader) {
    THttpRequest r;
    r.Headers.Add("Content-Type: multipart/form-data; boundary=XyZ");
    r.Content = FormBody;
    // Stands for an item from the query: the form's items must be added after it and not replace
    // it.
    r.Params.push_back("q=1");
    r.ParseForm();
    // A file contributes its name in place of its data, and a nameless part its bare value without
    // '='. The --XyZ inside the file does not split it, since no line end comes before it.
    EXPECT_EQ(r.Params, (std::vector<std::string>{"q=1", "a=line1\r\nline2", "f=x.bin", "nameless"}));
    EXPECT_EQ(r.Content, FormBody);  // the body stays
}

TEST(HttpRequest, ParseFormFindsTheBoundaryInTheBody) {
    THttpRequest r;
    r.Headers.Add("Content-Type: multipart/form-data");
    // The header names no boundary, so it has to be found from the first delimiter in the body,
    // past the line end put in front here. All three parts must still come out.
    r.Content = "\r\n" + FormBody;
    r.ParseForm();
    EXPECT_EQ(r.Params.size(), 3u);
}

TEST(HttpRequest, ParseFormDropsAnUnterminatedLastPart) {
    THttpRequest r;
    r.Headers.Add("Content-Type: multipart/form-data; boundary=XyZ");
    // Part b has no delimiter after it, so its value may be cut short and is not reported. Part a
    // was complete before that and is kept.
    r.Content =
        "--XyZ\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n"
        "--XyZ\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n2 and no end";
    r.ParseForm();
    EXPECT_EQ(r.Params, (std::vector<std::string>{"a=1"}));

    THttpRequest none;  // no boundary anywhere
    none.Content = "plain text";
    none.ParseForm();
    EXPECT_TRUE(none.Params.empty());
}

TEST(HttpRequest, ParseUrlEncodedForm) {
    THttpRequest r;
    // Same splitting as for a query: '&&' gives no empty item, and '+' and %21 are left undecoded.
    r.Content = "a=1&b=x+y%21&&c";
    r.ParseUrlEncodedForm();
    EXPECT_EQ(r.Params, (std::vector<std::string>{"a=1", "b=x+y%21", "c"}));
}

TEST(HttpRequest, HeaderProperties) {
    THttpRequest r;
    r.SetContentType("text/html; charset=utf-8");
    EXPECT_EQ(r.MimeType(), "text/html");
    EXPECT_EQ(r.ContentType(), "text/html; charset=utf-8");
    // An empty value removes the header instead of leaving an empty one, hence the count of 0.
    r.SetContentType("");
    EXPECT_EQ(r.Headers.Count(), 0);

    THttpRequest b;
    // With no content type set yet, the boundary brings multipart/mixed along. It is written in
    // quotes and read back without them.
    b.SetBoundary("xx");
    EXPECT_EQ(b.ContentType(), "multipart/mixed; boundary=\"xx\"");
    EXPECT_EQ(b.Boundary(), "xx");

    THttpRequest f;
    f.SetContentDisposition("attachment");
    // Unlike an empty content type, an empty file name is written out as filename="". The later
    // call replaces that parameter instead of adding a second one.
    f.SetFileName("");
    EXPECT_EQ(f.ContentDisposition(), "attachment; filename=\"\"");
    f.SetFileName("a b.txt");
    EXPECT_EQ(f.FileName(), "a b.txt");

    // By index as well as by name.
    f.SetHeaderProperty(THttpHeaderProperty::Location, "/x");
    EXPECT_EQ(f.Location(), "/x");
    f.SetETag("\"e1\"");
    EXPECT_EQ(f.Headers.GetHeader("Etag"), "\"e1\"");
    // The first element spells out std::pair, which fixes the list's type, so the others can be
    // plain braces.
    for (auto [prop, header] : {std::pair{THttpHeaderProperty::Host, "Host"},
                                {THttpHeaderProperty::Referer, "Referer"},
                                {THttpHeaderProperty::UserAgent, "User-Agent"},
                                {THttpHeaderProperty::Vary, "Vary"},
                                {THttpHeaderProperty::WWWAuthenticate, "WWW-Authenticate"},
                                {THttpHeaderProperty::Authorization, "Authorization"}}) {
        f.SetHeaderProperty(prop, "v");
        EXPECT_EQ(f.Headers.GetHeader(header), "v") << header;
    }
}

TEST(HttpRequest, DateProperties) {
    THttpRequest r;
    // Zero stands for no date, both when the header is missing, as here and for Date, and when its
    // text cannot be parsed, as for Expires below.
    EXPECT_EQ(r.LastModifiedGMT(), 0);
    r.Headers.Add("Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT");
    r.Headers.Add("Expires: not a date");
    TDateTime expected;
    ASSERT_TRUE(ParseHttpDate("Sun, 06 Nov 1994 08:49:37 GMT", expected));
    EXPECT_EQ(r.LastModifiedGMT(), expected);
    // The header is in GMT; LastModified gives the same moment as local time.
    EXPECT_EQ(r.LastModified(), GMTToLocal(expected));
    EXPECT_EQ(r.Expires(), 0);
    EXPECT_EQ(r.Date(), 0);
}

// Gives each test a folder of its own under the system's temporary path. The test's name is part
// of the folder's name, so tests of this fixture do not meet each other's files, and TearDown
// removes the folder with all its content.
class ServeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() /
               ("vireon_serve_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string Write(const std::string& name, const std::string& data) {
        const auto p = dir_ / name;
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before its path is returned. Binary mode keeps line ends unchanged, so sizes
        // match the given data.
        std::ofstream(p, std::ios::binary) << data;
        return p.string();
    }
    std::filesystem::path dir_;
};

TEST_F(ServeFileTest, ServesAFile) {
    const std::string path = Write("page.html", "<p>hi</p>");
    THttpRequest r;
    r.ServeFile(path);
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.ContentType(), "text/html");
    EXPECT_EQ(r.Headers.GetHeader("Last-Modified"), FormatHttpDate(false, FileDateGMT(path)));
    // The text is the 15 characters of the header's name, colon and blank. It pins the order:
    // Last-Modified is added before the content type.
    EXPECT_EQ(r.Headers.Text().substr(0, 15), "Last-Modified: ");
    ASSERT_TRUE(r.ContentStream);
    char buf[32];
    // Asks for 32 bytes and gets the file's 9. The buffer has no terminating zero, so the string
    // below is built with its length.
    EXPECT_EQ(r.ContentStream->Read(buf, sizeof buf), 9);
    EXPECT_EQ(std::string(buf, 9), "<p>hi</p>");
}

TEST_F(ServeFileTest, UnknownExtensionIsOctetStream) {
    THttpRequest r;
    // Set beforehand to show that ServeFile replaces an older type even when it does not know the
    // extension.
    r.SetContentType("text/stale");
    r.ServeFile(Write("a.unknownext", "x"));
    EXPECT_EQ(r.StatusCode, 200);
    EXPECT_EQ(r.ContentType(), "application/octet-stream");
}

TEST_F(ServeFileTest, DirectoryOrMissingGives404) {
    // A folder exists but is no file to serve, so it is answered in the same way as a missing
    // path, with a text body and no stream.
    for (const auto& path : {dir_.string(), (dir_ / "missing.txt").string()}) {
        THttpRequest r;
        r.ServeFile(path);
        EXPECT_EQ(r.StatusCode, 404);
        EXPECT_EQ(r.StatusText, "Not Found");
        EXPECT_EQ(r.Content, "404 - not found.");
        EXPECT_EQ(r.ContentType(), "text/plain");
        EXPECT_FALSE(r.ContentStream);
    }
}

TEST(HttpRequest, Redirect) {
    THttpRequest r;
    r.Redirect("/dir/");
    EXPECT_EQ(r.StatusCode, 302);
    EXPECT_EQ(r.Location(), "/dir/");
    // An empty target removes the Location header set by the first call; -1 means that it is not
    // found.
    r.Redirect("");
    EXPECT_EQ(r.Headers.IndexOfHeader("Location"), -1);
}

TEST(HttpRequest, RedirectStaysOnThisServer) {
    struct Case {
        const char* url;
        const char* location;
    };
    // Slashes, backslashes and a tab among them at the start shrink to one slash, which leaves a
    // path on this server. Browsers read a backslash there as a slash and drop tabs, so those
    // spellings need the same treatment. A relative path and a full http URL go through unchanged,
    // including the double slash after "http:".
    const Case cases[] = {
        {"/dir/", "/dir/"},
        {"dir/", "dir/"},
        {"http://host/dir/", "http://host/dir/"},
        {"/", "/"},
        // A browser would go to the server "evil.example" for each of these.
        {"//evil.example/", "/evil.example/"},
        {"///evil.example/", "/evil.example/"},
        {"/\\evil.example/", "/evil.example/"},
        {"\\\\evil.example/", "/evil.example/"},
        {"/\t/evil.example/", "/evil.example/"},
        {"//", "/"},
    };
    for (const auto& c : cases) {
        THttpRequest r;
        r.Redirect(c.url);
        EXPECT_EQ(r.Location(), c.location) << c.url;
    }
}

}  // namespace

namespace {

TEST(HttpRequest, ParseFormStaysLinearOnHostileBodies) {
    // Parts that never end (no CR LF before the next delimiter) and a part
    // with a huge folded header: both must be walked in about linear time;
    // rescanning the rest of the body for every part would take hours.
    THttpRequest endless;
    // Each repeat is 7 bytes, so 4 MiB hold about 600,000 delimiters. The lines end with LF alone,
    // so the CR LF that would close a part does not occur anywhere in the body.
    endless.Headers.Add("Content-Type: multipart/form-data; boundary=b");
    while (endless.Content.size() < 4 * 1024 * 1024) endless.Content += "--b\n\nx\n";
    endless.ParseForm();
    EXPECT_TRUE(endless.Params.empty());

    THttpRequest folded;
    folded.Headers.Add("Content-Type: multipart/form-data; boundary=b");
    folded.Content = "--b\r\nContent-Disposition: form-data; name=\"x\"\r\nX-Long: a\r\n";
    // Each line starts with a blank and so continues X-Long: one header of 200,000 folds stands
    // between the part's name and its value.
    for (int i = 0; i < 200000; ++i) folded.Content += " folded\r\n";
    // The first CR LF makes the empty line that ends the part's head; without it, value would be
    // taken as another header line.
    folded.Content += "\r\nvalue\r\n--b--\r\n";
    folded.ParseForm();
    ASSERT_EQ(folded.Params.size(), 1u);
    EXPECT_TRUE(folded.Params[0] == "x=value");
}

}  // namespace

namespace {

TEST(HttpRequest, LongListsCostLinearTime) {
    // Millions of items in a form body, a cookie header and a parameter list
    // (cutting each item off the front of the text would take hours).
    THttpRequest r;
    while (r.Content.size() < 4 * 1024 * 1024) r.Content += "a=1&";
    r.ParseUrlEncodedForm();
    // Each item is the 4 bytes of "a=1&", so 4 MiB give exactly 1024 * 1024 of them. The '&' at
    // the very end adds no empty item.
    EXPECT_EQ(r.Params.size(), 1024u * 1024);

    THeaderList h;
    std::string cookies = "Cookie: ";
    while (cookies.size() < 1024 * 1024) cookies += "c=1, ";
    h.Add(cookies);
    THttpCookies jar;
    jar.ReadCookieHeaders(h);
    // About 209,000 cookies of 5 bytes each fit in, all with the same name, so the count also
    // shows that repeated names are kept apart and not merged. The bound is left loose, so it does
    // not depend on how the trailing comma is treated.
    EXPECT_GT(jar.Count(), 200000);

    std::string params = "form-data";
    while (params.size() < 2 * 1024 * 1024) params += "; p=1";
    // The name wanted stands behind some 419,000 other parameters, so the search has to walk
    // through all of them to reach it.
    EXPECT_EQ(GetParam(params + "; name=\"last\"", "name"), "last");
}

}  // namespace
