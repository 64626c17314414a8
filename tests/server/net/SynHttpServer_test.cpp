// The HTTP engine over real sockets: reading requests, keep-alive, bodies,
// expectations, limits, conditional requests, ranges, HEAD, chunked bodies,
// cookies and the console log.

#include "server/net/SynHttpServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "server/net/udebug.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/HostOnly.h"
#include "tests/support/WaitUntil.h"

namespace {

using httptest::Connection;
using httptest::Exchange;
using httptest::Response;

using testsupport::WaitUntil;

// Builds a cyclic alphabet in which `from` is the position of the first byte, so Pattern(length,
// from) equals the slice of a longer pattern that starts there. Pattern(100, 900) begins with 900
// % 26 = 16, the letter 'q', which is also byte 900 of Pattern(1000). The range tests rely on this
// to tell a wrong offset from a wrong length.
std::string Pattern(std::size_t n, std::size_t from = 0) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (from + i) % 26);
    return s;
}

// A stream of 6 GiB whose bytes are computed, never stored; it remembers the
// largest read it was asked for.
class BigStream : public platform::Stream {
public:
    // The operand is widened before the shift, because 6 << 30 is 6442450944 and does not fit a
    // 32-bit int.
    static constexpr std::int64_t TotalSize = std::int64_t{6} << 30;
    // Follows the usual stream contract: a read near the end is cut to what is left, and one at or
    // past the end returns 0. With 10 bytes left and count 100 it fills 10 bytes; past the end the
    // difference is negative and the outer max turns it into 0.
    std::int64_t Read(void* buffer, std::int64_t count) override {
        largestRead = std::max(largestRead, count);
        const std::int64_t n = std::max<std::int64_t>(0, std::min(count, TotalSize - pos_));
        auto* out = static_cast<char*>(buffer);
        for (std::int64_t i = 0; i < n; ++i) out[i] = ByteAt(pos_ + i);
        pos_ += n;
        return n;
    }
    // Moves without checking the range, so a position past the end is accepted and the next Read
    // returns 0. What is remembered is the offset argument, not the resulting position:
    // StreamHelpers uses it to see how far a single seek was asked to go, even when many seeks add
    // up to a distant position.
    std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override {
        largestSeek = std::max(largestSeek, offset);
        const std::int64_t base = origin == platform::SeekOrigin::Begin     ? 0
                                  : origin == platform::SeekOrigin::Current ? pos_
                                                                            : TotalSize;
        pos_ = base + offset;
        return pos_;
    }
    std::int64_t Size() override { return TotalSize; }
    // Depends on the position alone, so a test can compute the expected byte without reading up to
    // it. The cycle of 23 does not divide a power of two: a position that lost its upper bits,
    // being 2^32 too small, is off by 2^32 % 23 = 12 letters and shows up in a comparison.
    static char ByteAt(std::int64_t position) { return static_cast<char>('A' + position % 23); }

    std::int64_t largestRead = 0, largestSeek = 0;

private:
    std::int64_t pos_ = 0;
};

// Gives each test a server of its own on a real socket, with a directory and a 1000-byte file to
// serve. The test's thread plays the client and blocks on the answers, while Handle produces them
// on the server's side, choosing the answer by the path.
class HttpServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and the test's name go into the directory's name, so test processes
        // running at the same time do not overwrite or remove each other's file.
        dir_ =
            std::filesystem::temp_directory_path() / ("vireon_http_" + std::to_string(::getpid()) + "_" + info->name());
        std::filesystem::create_directories(dir_);
        file_ = (dir_ / "data.txt").string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file. The date read on the next line is therefore that of the finished file.
        std::ofstream(file_, std::ios::binary) << Pattern(1000);
        fileDate_ = FormatHttpDate(false, FileDateGMT(file_));

        server_ = std::make_unique<TSynHttpServer>();
        // Port 0 lets the system pick a free port, so tests can run side by side. The number
        // actually chosen is known once the server listens, and is read from ListeningPort below.
        server_->SetPort("0");
        server_->OnHttpGet = [this](TSynHttpServer&, std::unique_ptr<THttpRequest>& rq,
                                    std::unique_ptr<THttpRequest>& rs) { Handle(*rq, *rs); };
        server_->SetActive(true);
        // Activating the server does not mean that it listens already, so the port is polled until
        // it is nonzero. A fatal failure in SetUp makes GoogleTest skip the test's body, so no
        // test runs with port_ still 0.
        ASSERT_TRUE(WaitUntil([this] { return server_->ListeningPort() != 0; }));
        port_ = server_->ListeningPort();
    }
    void TearDown() override {
        // The server goes first: its handler captures this fixture and serves file_, so the
        // directory may be removed only when no request can reach them any more.
        server_.reset();
        std::filesystem::remove_all(dir_);
    }

    // Answers according to the path without its query. A path that matches no branch leaves `rs`
    // untouched, and the client then sees the 404 with an empty body that
    // UnansweredRequestIs404WithEmptyBody expects.
    void Handle(THttpRequest& rq, THttpRequest& rs) {
        // Without a '?' find returns npos, and substr then takes the whole URL.
        const std::string path = rq.URL.substr(0, rq.URL.find('?'));
        if (path == "/text") {
            rs.SetStatusCode(200);
            rs.Content = "hello";
            rs.SetContentType("text/plain");
        } else if (path == "/bigtext") {
            rs.SetStatusCode(200);
            // Long enough to be sent differently from a five-byte answer;
            // TextBodiesSmallAndLargeKeepTheConnectionInStep alternates the two on one connection.
            rs.Content = Pattern(40000);
        } else if (path == "/file") {
            rs.ServeFile(file_);
        } else if (path == "/etag") {
            rs.SetStatusCode(200);
            rs.Content = "tagged";
            rs.SetETag("\"v1\"");
        } else if (path == "/chunked") {
            rs.SetStatusCode(200);
            rs.Options.insert(THttpOption::Chunked);
            rs.Content = "abc";
        } else if (path == "/chunkedstream") {
            rs.SetStatusCode(200);
            rs.Options.insert(THttpOption::Chunked);
            rs.ContentStream = std::make_unique<platform::StringStream>(Pattern(40000));
        } else if (path == "/cl123") {
            rs.SetStatusCode(200);
            // The announced length is deliberately smaller than the stream of 1000 bytes: the
            // header set here has to bound what is sent.
            rs.Headers.Add("Content-length:123");
            rs.ContentStream = std::make_unique<platform::StringStream>(Pattern(1000));
        } else if (path == "/short") {  // announces more than the stream holds
            rs.SetStatusCode(200);
            // Both numbers come from the query, so one branch covers several mismatches:
            // "?announce=100&has=10" announces 100 bytes and supplies 10. A request without "has"
            // would make std::stoi throw inside the handler.
            rs.Headers.Add("Content-length:" + rq.ParamValue("announce"));
            rs.ContentStream = std::make_unique<platform::StringStream>(Pattern(std::stoi(rq.ParamValue("has"))));
        } else if (path == "/big") {
            rs.SetStatusCode(200);
            rs.ContentStream = std::make_unique<BigStream>();
        } else if (path == "/close") {
            rs.SetStatusCode(200);
            rs.Content = "bye";
            rs.Headers.SetHeader("Connection", "close");
        } else if (path == "/echo") {
            rs.SetStatusCode(200);
            // The answer lays out what the handler saw as method, parameters, body and a stream
            // marker, separated by newlines, with a '|' after each parameter. A POST to /echo?q=1
            // with the body "ab" yields "POST\nq=1|\nab\nstream"; without parameters the second
            // line is empty.
            std::string params;
            for (const auto& p : rq.Params) params += p + "|";
            rs.Content = rq.Method + "\n" + params + "\n" + rq.Content;
            rs.Content += "\n" + std::string(rq.ContentStream ? "stream" : "nostream");
        } else if (path.rfind("/cookie", 0) == 0) {
            rs.SetStatusCode(200);
            // Set by hand next to the cookie collection, to show that the collection's lines
            // replace it: SetCookieLinesFromTheCollection expects exactly two cookies and no
            // "stale".
            rs.Headers.Add("Set-Cookie: stale=1");
            auto& c = rs.Cookies.Add();
            // This cookie has neither path nor domain, so both must be derived from the request,
            // and the blank in its value makes the value need quotes. The second cookie brings its
            // own path and domain, which must be kept.
            c.Name = "sid";
            c.Value = "a b";
            auto& d = rs.Cookies.Add();
            d.Name = "lang";
            d.Value = "en";
            d.Path = "/";
            d.Domain = "own.example";
        } else if (path == "/throw") {
            throw std::runtime_error("handler failed");
        }
        // Anything else is left as the engine prepared it.
    }

    std::unique_ptr<TSynHttpServer> server_;
    int port_ = 0;
    std::filesystem::path dir_;
    std::string file_;
    // The file's date as the server should print it in Last-Modified. Tests also send it back as a
    // condition, which makes it the boundary case of equal dates.
    std::string fileDate_;
};

// ---- keep-alive and versions --------------------------------------------------

TEST_F(HttpServerTest, KeepAliveDecisions) {
    struct Case {
        std::string request;
        std::string protocol;    // of the status line
        std::string connection;  // the response's Connection header
    };
    // HTTP/1.1 stays open unless the Connection header contains "close", in any letter case and
    // also as one member of a list. HTTP/1.0 closes unless keep-alive is requested. A higher minor
    // version such as 1.2 is served and answered as 1.1.
    const Case cases[] = {
        {"GET /text HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1", "keep-alive"},
        {"GET /text HTTP/1.1\r\nConnection: Close\r\n\r\n", "HTTP/1.1", "close"},
        {"GET /text HTTP/1.1\r\nConnection: foo, close\r\n\r\n", "HTTP/1.1", "close"},
        {"GET /text HTTP/1.0\r\n\r\n", "HTTP/1.0", "close"},
        {"GET /text HTTP/1.0\r\nConnection: keep-alive\r\n\r\n", "HTTP/1.0", "keep-alive"},
        {"GET /text HTTP/1.2\r\n\r\n", "HTTP/1.1", "keep-alive"},
    };
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.Send(c.request);
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, c.protocol + " 200 OK") << c.request;
        EXPECT_EQ(r.Header("Connection"), c.connection) << c.request;
        EXPECT_EQ(r.body, "hello");
        if (c.connection == "close") {
            // The header alone would not prove the decision, so the socket is checked as well:
            // closed here, and able to carry another request in the branch below.
            EXPECT_TRUE(conn.PeerClosed()) << c.request;
        } else {
            // The same connection carries the next request.
            conn.Send("GET /text HTTP/1.1\r\n\r\n");
            EXPECT_EQ(conn.ReadResponse().status, 200) << c.request;
        }
    }
}

TEST_F(HttpServerTest, UnsupportedVersionsAreRefused) {
    struct Case {
        const char* request;
        const char* statusLine;
    };
    // The protocol name is compared with its letter case, and the major version must be 1;
    // otherwise the answer is 505. A request line with no protocol at all is malformed rather than
    // unsupported, hence 400. The answers use HTTP/1.1, whatever version was asked for.
    const Case cases[] = {
        {"GET /text HTTP/0.9\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET /text HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET /text HTTP/3\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET /text http/1.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET /text FOO/1.1\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"GET /text\r\n\r\n", "HTTP/1.1 400 Bad Request"},
    };
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.Send(c.request);
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, c.statusLine) << c.request;
        EXPECT_EQ(r.Header("Connection"), "close") << c.request;
        EXPECT_TRUE(conn.PeerClosed()) << c.request;
    }
}

TEST_F(HttpServerTest, UnansweredRequestIs404WithEmptyBody) {
    Response r = Exchange(port_, "GET /nobody HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    // Compares the names as an ordered list, so an added, missing or reordered header fails the
    // test.
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"Connection", "Server", "Date", "Content-Length"}));
    EXPECT_EQ(r.Header("Server"), "ZevUzizUra/1.0");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
    TDateTime date = 0;
    ASSERT_TRUE(ParseHttpDate(r.Header("Date"), date));
    // TDateTime counts in days, so 60.0 / 86400 is one minute. The header is in GMT, hence the
    // conversion of the local clock before comparing.
    EXPECT_NEAR(date, LocalToGMT(Now()), 60.0 / 86400);
    // Formatting the parsed date again must give the same text, which pins the exact spelling of
    // the header and not merely that it can be read.
    EXPECT_EQ(r.Header("Date"), FormatHttpDate(false, date));
}

TEST_F(HttpServerTest, HandlerErrorEndsTheConnectionWithoutAnswer) {
    Connection conn(port_);
    conn.Send("GET /throw HTTP/1.1\r\n\r\n");
    EXPECT_TRUE(conn.PeerClosed());
    // The server goes on serving others.
    EXPECT_EQ(Exchange(port_, "GET /text HTTP/1.1\r\n\r\n").status, 200);
}

// ---- bodies, expectations, forms ------------------------------------------------

TEST_F(HttpServerTest, BodyByContentLength) {
    Connection conn(port_);
    // The body contains a line break on purpose: 5 + 2 + 4 = 11 bytes. The length decides where it
    // ends, so a server reading by lines would stop at "hello".
    conn.Send("POST /echo?q=1 HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello\r\nbody");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.body, "POST\nq=1|\nhello\r\nbody\nstream");
    // A second request with a body on the same connection.
    conn.Send("PUT /echo HTTP/1.1\r\nContent-Length: 3\r\n\r\nxyz");
    EXPECT_EQ(conn.ReadResponse().body, "PUT\n\nxyz\nstream");
}

TEST_F(HttpServerTest, InvalidContentLengthIsRefused) {
    for (const char* length : {"abc", "-5", "0x10"}) {
        Connection conn(port_);
        // Read as no body, the bytes after the head would become the next
        // request: refused instead, and the connection ends.
        conn.Send(std::string("POST /echo HTTP/1.1\r\nContent-Length: ") + length +
                  "\r\n\r\nGET /text HTTP/1.1\r\n\r\n");
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request") << length;
        EXPECT_EQ(r.Header("Connection"), "close") << length;
        // The GET sent along with the bad request must get no answer: after the 400 the connection
        // ends.
        EXPECT_TRUE(conn.PeerClosed()) << length;
    }
}

TEST_F(HttpServerTest, ExpectContinueBeforeTheBody) {
    Connection conn(port_);
    conn.Send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 4\r\n\r\n");
    std::string line;
    // The interim answer consists of a status line and an empty line, without headers. It is read
    // by hand because the final response is still to come on the same connection and is parsed
    // separately below.
    ASSERT_TRUE(conn.ReadLine(line));
    EXPECT_EQ(line, "HTTP/1.1 100 Continue");
    ASSERT_TRUE(conn.ReadLine(line));
    EXPECT_EQ(line, "");
    // Sent only after the interim answer has arrived. A server that waited for the body before
    // saying 100 would leave both sides waiting.
    conn.Send("data");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "POST\n\ndata\nstream");
}

TEST_F(HttpServerTest, RefusedExpectationGets417AndNothingElse) {
    Connection conn(port_);
    conn.Send("POST /echo HTTP/1.1\r\nExpect: something\r\nContent-Length: 4\r\n\r\n");
    // ReadAll returns what arrives until the connection ends, so this checks the exact bytes: no
    // headers, no answer to the POST itself, and the connection closed.
    EXPECT_EQ(conn.ReadAll(), "HTTP/1.1 417 Expectation Failed\r\n\r\n");
}

TEST_F(HttpServerTest, OnExpectDecides) {
    // Set on a running server but before the first connection is made, so no request is in
    // progress while the handler changes. It overrules the default in both directions: a custom
    // expectation passes, and 100-continue, accepted without a handler, is refused. The URL it
    // compares includes the query.
    server_->OnExpect = [](TSynHttpServer&, THttpRequest& rq, bool& bnContinue) {
        bnContinue = rq.URL == "/echo?allowed";
    };
    {
        // The scope ends this connection before its one-byte body is sent; the decision on the
        // expectation is all that matters here.
        Connection conn(port_);
        conn.Send("POST /echo?allowed HTTP/1.1\r\nExpect: custom\r\nContent-Length: 1\r\n\r\n");
        std::string line;
        ASSERT_TRUE(conn.ReadLine(line));
        EXPECT_EQ(line, "HTTP/1.1 100 Continue");
    }
    Connection conn(port_);
    conn.Send("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: 1\r\n\r\n");
    EXPECT_EQ(conn.ReadAll(), "HTTP/1.1 417 Expectation Failed\r\n\r\n");
}

TEST_F(HttpServerTest, ExpectIsIgnoredForHttp10) {
    // The same expectation gets 417 under HTTP/1.1. Here the body follows at once, since a 1.0
    // client does not wait for an interim answer.
    Response r = Exchange(port_, "POST /echo HTTP/1.0\r\nExpect: something\r\nContent-Length: 2\r\n\r\nab");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "POST\n\nab\nstream");
}

TEST_F(HttpServerTest, FormsAddTheirFieldsToParams) {
    const std::string multipart =
        "--b0\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1 2\r\n"
        "--b0\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x.bin\"\r\n\r\n\x01\x02\r\n--b0--\r\n";
    struct Case {
        std::string contentType, body, params;
    };
    // Form fields are appended after those of the query, and their values stay undecoded: "1+2"
    // and "%41" arrive as written. A file field contributes its file name instead of its bytes.
    // The first row gives no boundary, so it has to be found in the body. The content type is
    // matched regardless of letter case and of parameters such as charset.
    const Case cases[] = {
        {"multipart/form-data", multipart, "q=1|a=1 2|f=x.bin|"},
        {"multipart/form-data; boundary=b0", multipart, "q=1|a=1 2|f=x.bin|"},
        {"application/x-www-form-urlencoded", "a=1+2&b=%41", "q=1|a=1+2|b=%41|"},
        {"Application/X-WWW-Form-Urlencoded; charset=UTF-8", "a=1", "q=1|a=1|"},
        {"text/plain", "a=1", "q=1|"},
    };
    for (const auto& c : cases) {
        Response r = Exchange(port_, "POST /echo?q=1 HTTP/1.1\r\nContent-Type: " + c.contentType +
                                         "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body);
        // The body is compared too: reading it as a form must leave the content and its stream
        // available to the handler.
        EXPECT_EQ(r.body, "POST\n" + c.params + "\n" + c.body + "\nstream") << c.contentType;
    }
    // Only POST bodies are read as forms.
    Response put = Exchange(port_,
                            "PUT /echo HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                            "Content-Length: 3\r\n\r\na=1");
    EXPECT_EQ(put.body, "PUT\n\na=1\nstream");
}

// ---- limits -----------------------------------------------------------------------

TEST_F(HttpServerTest, TooManyHeaderLines) {
    std::string head = "GET /text HTTP/1.1\r\n";
    for (int i = 0; i < 100; ++i) head += "X-H" + std::to_string(i) + ": v\r\n";
    // `head` still lacks the empty line that ends it. This request adds that line and passes with
    // exactly 100 header lines; the next one reuses the same text with one more line and crosses
    // the limit.
    EXPECT_EQ(Exchange(port_, head + "\r\n").status, 200);  // 100 lines pass

    Connection conn(port_);
    conn.Send(head + "X-One-Too-Many: v\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.statusLine, "HTTP/1.1 431 Request Header Fields Too Large");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_TRUE(conn.PeerClosed());
}

TEST_F(HttpServerTest, TooLongHeaderLine) {
    Connection conn(port_);
    // A single header is enough here: the length of a line is limited independently of the number
    // of lines.
    conn.Send("GET /text HTTP/1.1\r\nX-Long: " + std::string(70000, 'x') + "\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.status, 431);
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(conn.PeerClosed());
}

TEST_F(HttpServerTest, TooLongRequestLine) {
    // Fills the request line to exactly the limit, its line break not counted. The fixed parts
    // "GET /text? HTTP/1.1" take 19 characters, so the limit minus 19 letters remain. The second
    // request adds one 'q' and is the shortest that must be refused.
    const std::string longest(HttpLimits::MaxRequestLineLength - std::string("GET /text? HTTP/1.1").size(), 'q');
    Connection conn(port_);
    conn.Send("GET /text?" + longest + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(conn.ReadResponse().status, 200);
    // Goes over the connection that served the longest permitted line, which also shows that this
    // line left the connection usable.
    conn.Send("GET /text?" + longest + "q HTTP/1.1\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.statusLine, "HTTP/1.1 414 Request-URI Too Long");
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(conn.PeerClosed());
}

// Each head that a proxy in front could frame differently from this server is
// refused and ends the connection, so that nothing after it is read as a
// request; the bodies that are framed exactly are read, and the request after
// them is the next one.
TEST_F(HttpServerTest, FramingOfRequests) {
    struct Case {
        std::string name;
        std::string bytes;
        std::string statusLine;
        std::string body;  // of the answer, when the request is served
    };
    // Request line without the end of the head, so that a case can add its own headers. The rows
    // append `next`, a complete request, and whether it is answered shows where the server
    // believes the body ended.
    const std::string post = "POST /echo HTTP/1.1\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n";
    const std::string next = "GET /text HTTP/1.1\r\n\r\n";
    const std::string bad = "HTTP/1.1 400 Bad Request";
    // "chunked not last" cuts the final two characters, the line break, off `chunked` so that ",
    // gzip" joins the header's value. One empty line before a request is tolerated, two are not.
    // Equal repeated lengths pass while differing ones fail. 18446744073709551616 is one more than
    // 64 unsigned bits can hold. The chunk size 1000001 is hexadecimal for 16777217, and is
    // refused from its size line, before any data.
    const Case cases[] = {
        {"chunked body", chunked + "\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n" + next, "HTTP/1.1 200 OK",
         "POST\n\nhello world\nstream"},
        {"chunked, extensions and trailers", chunked + "\r\n5;n=v\r\nhello\r\n0\r\nX-Sum: 5\r\n\r\n" + next,
         "HTTP/1.1 200 OK", "POST\n\nhello\nstream"},
        {"chunked form",
         chunked + "Content-Type: application/x-www-form-urlencoded\r\n\r\n3\r\na=1\r\n0\r\n\r\n" + next,
         "HTTP/1.1 200 OK", "POST\na=1|\na=1\nstream"},
        {"an empty line before the next request", post + "Content-Length: 2\r\n\r\nab\r\n" + next, "HTTP/1.1 200 OK",
         "POST\n\nab\nstream"},
        {"the same length twice", post + "Content-Length: 2\r\nContent-Length: 2\r\n\r\nab" + next, "HTTP/1.1 200 OK",
         "POST\n\nab\nstream"},
        {"chunked and a length", chunked + "Content-Length: 3\r\n\r\n0\r\n\r\n" + next, bad, ""},
        {"a length and chunked", post + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next, bad,
         ""},
        {"two lengths", post + "Content-Length: 0\r\nContent-Length: 24\r\n\r\n" + next, bad, ""},
        {"a list of two lengths", post + "Content-Length: 0, 24\r\n\r\n" + next, bad, ""},
        {"length 5abc", post + "Content-Length: 5abc\r\n\r\n" + next, bad, ""},
        {"length +5", post + "Content-Length: +5\r\n\r\n" + next, bad, ""},
        {"length 2^64", post + "Content-Length: 18446744073709551616\r\n\r\n" + next, bad, ""},
        {"empty length", post + "Content-Length:\r\n\r\n" + next, bad, ""},
        {"blank before a colon", post + "Content-Length : 24\r\n\r\n" + next, bad, ""},
        {"tab before a colon", post + "Transfer-Encoding\t: chunked\r\n\r\n0\r\n\r\n" + next, bad, ""},
        {"bare CR in a header", post + "X: 1\rContent-Length: 24\r\n\r\n" + next, bad, ""},
        {"bare CR in the request line", "GET /text\r HTTP/1.1\r\n\r\n" + next, bad, ""},
        {"folded first header", post + " Content-Length: 24\r\n\r\n" + next, bad, ""},
        {"two empty lines first", "\r\n\r\n" + next, bad, ""},
        {"chunked in HTTP/1.0", "POST /echo HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + next,
         "HTTP/1.0 400 Bad Request", ""},
        {"chunked not last", chunked.substr(0, chunked.size() - 2) + ", gzip\r\n\r\n" + next, bad, ""},
        {"chunk longer than its size", chunked + "\r\n2\r\nabc\r\n0\r\n\r\n" + next, bad, ""},
        {"chunk size not hex", chunked + "\r\nz\r\n" + next, bad, ""},
        {"another coding", post + "Transfer-Encoding: gzip\r\n\r\n" + next, "HTTP/1.1 501 Not Implemented", ""},
        {"chunks over the limit", chunked + "\r\n1000001\r\n", "HTTP/1.1 413 Request Entity Too Large", ""},
    };
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.Send(c.bytes);
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, c.statusLine) << c.name;
        if (r.status == 200) {
            EXPECT_EQ(r.body, c.body) << c.name;
            // The answer to `next`. It arrives in step only if the body ended at exactly the right
            // byte: one byte too many or too few would spoil the following request line.
            EXPECT_EQ(conn.ReadResponse().body, "hello") << c.name;
            continue;
        }
        EXPECT_EQ(r.Header("Connection"), "close") << c.name;
        // Nothing may follow the refusal. An answer to `next` here would mean that bytes of a
        // doubtful body had been taken for a request.
        EXPECT_TRUE(conn.PeerClosed()) << c.name;
    }
}

TEST_F(HttpServerTest, TooLargeBodyIsRefusedBeforeItIsSent) {
    // The first length is 2^24 + 1; the second does not fit 32 bits, so the comparison with the
    // limit has to be made on the full number.
    for (const char* length : {"16777217", "99999999999999"}) {
        Connection conn(port_);
        // The client asks before sending its body, so the 413 must come in place of "100
        // Continue". Then none of the body has to cross the network.
        conn.Send(std::string("POST /echo HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: ") + length + "\r\n\r\n");
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, "HTTP/1.1 413 Request Entity Too Large") << length;
        EXPECT_EQ(r.Header("Connection"), "close");
        EXPECT_EQ(r.Header("Content-Length"), "0");
        EXPECT_TRUE(conn.PeerClosed());
    }
}

TEST_F(HttpServerTest, BodyAtTheLimitIsRead) {
    // The limit is inclusive: a body of exactly this size is still read.
    const std::size_t size = static_cast<std::size_t>(HttpLimits::MaxBodyLength);
    Connection conn(port_);
    conn.Send("PUT /echo HTTP/1.1\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n" + std::string(size, 'z'));
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.status, 200);
    // The echo adds 12 characters around the body: "PUT", three newlines and "stream". Comparing
    // sizes avoids printing megabytes if the check fails.
    EXPECT_EQ(r.body.size(), size + std::string("PUT\n\n\nstream").size());
}

// ---- files, conditions, ranges --------------------------------------------------------

TEST_F(HttpServerTest, ServedFileHeadersInOrder) {
    Response r = Exchange(port_, "GET /file HTTP/1.1\r\n\r\n");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(r.Names(), (std::vector<std::string>{"Connection", "Server", "Last-Modified", "Content-Type", "Date",
                                                   "Content-Length"}));
    EXPECT_EQ(r.Header("Last-Modified"), fileDate_);
    EXPECT_EQ(r.Header("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(r.Header("Content-Length"), "1000");
    EXPECT_EQ(r.body, Pattern(1000));
}

TEST_F(HttpServerTest, IfModifiedSince) {
    // Equal to Last-Modified: 304, no body, the file's length stays in the head.
    Connection conn(port_);
    // The condition holds up to and including the file's own date, so sending Last-Modified back
    // unchanged is the ordinary case of a client checking its copy.
    conn.Send("GET /file HTTP/1.1\r\nIf-Modified-Since: " + fileDate_ + "\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.statusLine, "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(r.Header("Content-Length"), "1000");
    EXPECT_EQ(r.Header("Connection"), "keep-alive");
    conn.Send("GET /text HTTP/1.1\r\n\r\n");  // no body bytes came in between
    EXPECT_EQ(conn.ReadResponse().body, "hello");

    // A browser also gets the connection closed.
    Connection browser(port_);
    browser.Send("GET /file HTTP/1.1\r\nUser-Agent: Mozilla/5.0\r\nIf-Modified-Since: " + fileDate_ + "\r\n\r\n");
    r = browser.ReadResponse();
    EXPECT_EQ(r.status, 304);
    EXPECT_EQ(r.Header("Connection"), "close");
    EXPECT_TRUE(browser.PeerClosed());

    // Older than the file: the whole file.
    r = Exchange(port_, "GET /file HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body.size(), 1000u);

    // No Last-Modified on the response: not modified since any readable date.
    r = Exchange(port_, "GET /text HTTP/1.1\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    EXPECT_EQ(r.status, 304);

    // Unreadable: ignored.
    r = Exchange(port_, "GET /file HTTP/1.1\r\nIf-Modified-Since: yesterday\r\n\r\n");
    EXPECT_EQ(r.status, 200);

    // Only successful answers are conditional.
    r = Exchange(port_, "GET /nobody HTTP/1.1\r\nIf-Modified-Since: " + fileDate_ + "\r\n\r\n");
    EXPECT_EQ(r.status, 404);
}

TEST_F(HttpServerTest, IfUnmodifiedSinceGives412WithEmptyBody) {
    Connection conn(port_);
    conn.Send("GET /file HTTP/1.1\r\nIf-Unmodified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.statusLine, "HTTP/1.1 412 Precondition Failed");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");
    // The connection is still in step.
    conn.Send("GET /text HTTP/1.1\r\n\r\n");
    EXPECT_EQ(conn.ReadResponse().body, "hello");

    // Equal dates count as unmodified, so the request is served. The unreadable date on the next
    // line is ignored, just as it is for If-Modified-Since.
    EXPECT_EQ(Exchange(port_, "GET /file HTTP/1.1\r\nIf-Unmodified-Since: " + fileDate_ + "\r\n\r\n").status, 200);
    EXPECT_EQ(Exchange(port_, "GET /file HTTP/1.1\r\nIf-Unmodified-Since: bad\r\n\r\n").status, 200);
}

TEST_F(HttpServerTest, SingleRanges) {
    struct Case {
        std::string range;
        int status;
        std::string contentRange;
        // Describes the expected body as a slice of the file, ready for Pattern(length, from).
        // Rows with status 200 give the whole file.
        std::size_t from, length;  // the body expected
    };
    // Both ends of a range are inclusive, so 0-99 is 100 bytes and 10-10 is one. A suffix counts
    // from the end: -100 of 1000 bytes starts at 1000 - 100 = 900. Blanks around '=' are accepted.
    // A header that cannot be read or is not served is ignored and gives the whole file, without a
    // Content-Range.
    const Case cases[] = {
        {"bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
        {"bytes=-100", 206, "bytes 900-999/1000", 900, 100},
        {"bytes=500-", 206, "bytes 500-999/1000", 500, 500},
        {"bytes = 10-10", 206, "bytes 10-10/1000", 10, 1},
        {"bytes=-2000", 206, "bytes 0-999/1000", 0, 1000},       // longer suffix: the whole body
        {"bytes=990-5000", 206, "bytes 990-999/1000", 990, 10},  // end cut to the last byte
        {"bytes=0-1,5-6", 200, "", 0, 1000},                     // lists are not served
        {"items=0-5", 200, "", 0, 1000},
        {"bytes=x-5", 200, "", 0, 1000},
    };
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.Send("GET /file HTTP/1.1\r\nRange: " + c.range + "\r\n\r\n");
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.status, c.status) << c.range;
        EXPECT_EQ(r.Header("Content-Range"), c.contentRange) << c.range;
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(c.length)) << c.range;
        EXPECT_EQ(r.body, Pattern(c.length, c.from)) << c.range;
        // A following request on the same connection reveals body bytes sent beyond the announced
        // length, which the comparison of the first body alone would miss.
        conn.Send("GET /text HTTP/1.1\r\n\r\n");
        EXPECT_EQ(conn.ReadResponse().body, "hello") << c.range;
    }
}

TEST_F(HttpServerTest, UnsatisfiableRangesGet416WithEmptyBody) {
    // Position 1000 is the first one past the end, as the last byte is 999; 5-2 runs backwards; -0
    // asks for no bytes; 2000-3000 lies wholly outside. This differs from 990-5000 in
    // SingleRanges, which starts inside the file and is merely cut.
    for (const char* range : {"bytes=1000-", "bytes=5-2", "bytes=-0", "bytes=2000-3000"}) {
        Connection conn(port_);
        conn.Send(std::string("GET /file HTTP/1.1\r\nRange: ") + range + "\r\n\r\n");
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, "HTTP/1.1 416 Requested Range Not Satisfiable") << range;
        EXPECT_EQ(r.Header("Content-Range"), "*/1000") << range;
        EXPECT_EQ(r.Header("Content-Length"), "0") << range;
        EXPECT_EQ(r.body, "");
        conn.Send("GET /text HTTP/1.1\r\n\r\n");
        EXPECT_EQ(conn.ReadResponse().body, "hello") << range;
    }
}

TEST_F(HttpServerTest, RangeOfTextContent) {
    Response r = Exchange(port_, "GET /text HTTP/1.1\r\nRange: bytes=1-3\r\n\r\n");
    // Ranges also work on content held as a string: bytes 1 to 3 of "hello" are "ell", out of a
    // total of 5.
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes 1-3/5");
    EXPECT_EQ(r.body, "ell");
}

TEST_F(HttpServerTest, IfRange) {
    struct Case {
        std::string path, ifRange;
        int status;
    };
    // The Range counts only while the client's copy is current; otherwise the whole body comes
    // with 200. A tag must equal the response's own, so it fails for /file, which has none, and a
    // date must not be older than Last-Modified. An unreadable value also drops the range, since
    // the match cannot be established.
    const Case cases[] = {
        {"/file", "\"v1\"", 200},  // a tag while the response has none
        {"/etag", "\"v1\"", 206},  // the response's own tag
        {"/etag", "\"v2\"", 200},
        {"/file", "W/\"v1\"", 200},
        {"/file", fileDate_, 206},  // not modified since: the range holds
        {"/file", "Sun, 06 Nov 1994 08:49:37 GMT", 200},
        {"/file", "garbage", 200},
    };
    for (const auto& c : cases) {
        Response r =
            Exchange(port_, "GET " + c.path + " HTTP/1.1\r\nRange: bytes=0-1\r\nIf-Range: " + c.ifRange + "\r\n\r\n");
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.ifRange;
    }
}

TEST_F(HttpServerTest, EntityTagConditions) {
    struct Case {
        std::string path, header;
        int status;
    };
    // A star stands for any tag, but needs one on the response: If-Match with a star fails for
    // /text and passes for /etag. In a list one match is enough, as with "x", "v1".
    const Case cases[] = {
        {"/text", "If-Match: *", 412},  // no Etag on the response
        {"/text", "If-None-Match: *", 200},
        {"/etag", "If-Match: *", 200},
        {"/etag", "If-Match: \"x\", \"v1\"", 200},
        {"/etag", "If-Match: \"x\"", 412},
        {"/etag", "If-None-Match: \"v1\"", 412},
        {"/etag", "If-None-Match: \"x\"", 200},
    };
    for (const auto& c : cases) {
        Connection conn(port_);
        conn.Send("GET " + c.path + " HTTP/1.1\r\n" + c.header + "\r\n\r\n");
        Response r = conn.ReadResponse();
        EXPECT_EQ(r.status, c.status) << c.path << " " << c.header;
        if (c.status == 412) {
            EXPECT_EQ(r.Header("Content-Length"), "0");
            EXPECT_EQ(r.body, "");
        }
        conn.Send("GET /text HTTP/1.1\r\n\r\n");
        EXPECT_EQ(conn.ReadResponse().body, "hello");
    }
}

TEST_F(HttpServerTest, HeadHasTheSameHeadAndNoBody) {
    Connection conn(port_);
    conn.Send("GET /file HTTP/1.1\r\n\r\n");
    Response get = conn.ReadResponse();
    conn.Send("HEAD /file HTTP/1.1\r\n\r\n");
    // The argument marks this as the answer to a HEAD. The head announces 1000 bytes that do not
    // follow, and a client going by Content-Length would wait for them.
    Response head = conn.ReadResponse(true);
    EXPECT_EQ(head.statusLine, get.statusLine);
    EXPECT_EQ(head.Names(), get.Names());
    EXPECT_EQ(head.Header("Content-Length"), "1000");
    conn.Send("GET /text HTTP/1.1\r\n\r\n");  // no body bytes in between
    EXPECT_EQ(conn.ReadResponse().body, "hello");
}

TEST_F(HttpServerTest, HandlerContentLengthLimitsTheStream) {
    Connection conn(port_);
    conn.Send("GET /cl123 HTTP/1.1\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.Header("Content-length"), "123");
    // The remaining 877 bytes of the stream must stay unsent; on a connection that is kept alive
    // they would be read as the start of the next response.
    EXPECT_EQ(r.body, Pattern(123));
    conn.Send("GET /text HTTP/1.1\r\n\r\n");
    EXPECT_EQ(conn.ReadResponse().body, "hello");
}

TEST_F(HttpServerTest, TextBodiesSmallAndLargeKeepTheConnectionInStep) {
    Connection conn(port_);
    for (const char* path : {"/text", "/bigtext", "/text"}) {
        conn.Send("GET " + std::string(path) + " HTTP/1.1\r\n\r\n");
        const Response r = conn.ReadResponse();
        EXPECT_EQ(r.body, std::string(path) == "/text" ? std::string("hello") : Pattern(40000)) << path;
    }
}

TEST_F(HttpServerTest, StreamShorterThanAnnouncedEndsTheConnection) {
    // Small bodies leave with the head, larger ones in pieces: either way the
    // client gets what there is, and then the end of the connection.
    struct Case {
        int announce, has;
    };
    // Covers a short body, a stream with nothing in it, and a body long enough to be sent in
    // pieces that breaks off halfway.
    for (const Case c : {Case{100, 10}, Case{100, 0}, Case{40000, 20000}}) {
        SCOPED_TRACE(c.announce);
        Connection conn(port_);
        conn.Send("GET /short?announce=" + std::to_string(c.announce) + "&has=" + std::to_string(c.has) +
                  " HTTP/1.1\r\n\r\n");
        const std::string all = conn.ReadAll();  // returns at the end of the connection
        const std::size_t end = all.find("\r\n\r\n");
        ASSERT_NE(end, std::string::npos);
        // The handler added this header without a blank after the colon, and the head carries it
        // with one; the handler's spelling of the name is kept.
        EXPECT_NE(all.find("Content-length: " + std::to_string(c.announce) + "\r\n"), std::string::npos);
        // Skips the four characters of the empty line that ends the head. For the empty stream end
        // + 4 equals the size of the text, which substr accepts, returning an empty string.
        EXPECT_EQ(all.substr(end + 4), Pattern(c.has));
    }
}

TEST_F(HttpServerTest, ChunkedContent) {
    Connection conn(port_);
    conn.Send("GET /chunked HTTP/1.1\r\n\r\n");
    std::string head;
    std::string line;
    while (conn.ReadLine(line) && !line.empty()) head += line + "\n";
    // A chunked body carries its own end, so a length must not be announced beside it. The head is
    // read by hand to leave the raw chunks unread for the next check.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos);
    EXPECT_NE(head.find("Transfer-Encoding: chunked\n"), std::string::npos);
    // The exact bytes on the wire: 3 + 5 for the size line and "abc" with its line break, 3 for
    // the zero chunk and 2 for the final empty line make 13.
    EXPECT_EQ(conn.ReadExact(13), "3\r\nabc\r\n0\r\n\r\n");
    conn.Send("GET /text HTTP/1.1\r\n\r\n");
    EXPECT_EQ(conn.ReadResponse().body, "hello");
}

TEST_F(HttpServerTest, ChunkedStreamInPiecesOf16384) {
    Connection conn(port_);
    conn.Send("GET /chunkedstream HTTP/1.1\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.body, Pattern(40000));
    // 40000 - 2 * 16384 = 7232 bytes are left for the third chunk, and the chunk of size 0 ends
    // the body.
    EXPECT_EQ(conn.chunkSizes, (std::vector<std::size_t>{16384, 16384, 7232, 0}));
}

TEST_F(HttpServerTest, StreamsBeyond4GiB) {
    // A range far beyond 32 bits of a 6 GiB stream: the skip and the lengths
    // are 64-bit.
    const std::int64_t start = (std::int64_t{5} << 30) + 7;
    Connection conn(port_);
    // The end is inclusive, so start + 39999 asks for exactly 40000 bytes.
    conn.Send("GET /big HTTP/1.1\r\nRange: bytes=" + std::to_string(start) + "-" + std::to_string(start + 39999) +
              "\r\n\r\n");
    Response r = conn.ReadResponse();
    EXPECT_EQ(r.status, 206);
    EXPECT_EQ(r.Header("Content-Range"), "bytes " + std::to_string(start) + "-" + std::to_string(start + 39999) + "/" +
                                             std::to_string(BigStream::TotalSize));
    EXPECT_EQ(r.Header("Content-Length"), "40000");
    ASSERT_EQ(r.body.size(), 40000u);
    // Samples the body in steps of 997 instead of comparing each byte. 997 % 23 = 8 has no common
    // factor with 23, so the 41 samples run through the whole letter cycle of ByteAt.
    for (std::size_t i = 0; i < r.body.size(); i += 997) ASSERT_EQ(r.body[i], BigStream::ByteAt(start + i)) << i;

    // HEAD announces the full 64-bit length.
    conn.Send("HEAD /big HTTP/1.1\r\n\r\n");
    EXPECT_EQ(conn.ReadResponse(true).Header("Content-Length"), std::to_string(BigStream::TotalSize));
}

TEST(StreamHelpers, PiecesSkipsAndRemaining) {
    BigStream big;
    // The distance must be covered in several seeks of at most 2^29 bytes, as the recorded largest
    // offset shows. 5 * 2^30 + 3 needs at least eleven such steps: ten full ones and a rest of 3.
    SkipStream(big, (std::int64_t{5} << 30) + 3);
    EXPECT_EQ(big.Position(), (std::int64_t{5} << 30) + 3);
    EXPECT_LE(big.largestSeek, std::int64_t{1} << 29);
    EXPECT_EQ(StreamRemaining(big), (std::int64_t{1} << 30) - 3);

    std::int64_t start = 0, count = 0;
    // The second argument says whether the size in the third is known. An open end takes
    // everything from the start on: 6442450944 - 4294967296 = 2147483648 bytes, so neither start
    // nor count fits a signed 32-bit number.
    EXPECT_TRUE(ParseRange("bytes=4294967296-", true, BigStream::TotalSize, start, count));
    EXPECT_EQ(start, std::int64_t{1} << 32);
    EXPECT_EQ(count, BigStream::TotalSize - start);
    EXPECT_FALSE(ParseRange("bytes=-5", false, 0, start, count));  // a suffix needs the size
    EXPECT_FALSE(ParseRange("bytes=5-", false, 0, start, count));
    // With both ends given the size is not needed, and the count is 9 - 5 + 1 = 5. After the calls
    // that return false, start and count are not looked at.
    EXPECT_TRUE(ParseRange("bytes=5-9", false, 0, start, count));
    EXPECT_EQ(count, 5);
    EXPECT_FALSE(ParseRange("bytes=-", true, 10, start, count));
    EXPECT_FALSE(ParseRange("bytes 5", true, 10, start, count));
}

// ---- cookies ---------------------------------------------------------------------

TEST_F(HttpServerTest, SetCookieLinesFromTheCollection) {
    // The default path is the directory part of the request's path, "/cookie" for "/cookie/page".
    // The slash inside the query is there as a trap: searching the whole URL for its last slash
    // would give a wrong path. The default domain comes from the Host header.
    Response r = Exchange(port_, "GET /cookie/page?x=/y HTTP/1.1\r\nHost: example.org\r\n\r\n");
    std::vector<std::string> cookies;
    for (const auto& [name, value] : r.headers)
        if (name == "Set-Cookie") cookies.push_back(value);
    EXPECT_EQ(cookies, (std::vector<std::string>{"sid=\"a b\"; Path=/cookie; Domain=example.org",
                                                 "lang=en; Path=/; Domain=own.example"}));
}

// ---- the console log ----------------------------------------------------------------

TEST(HttpServerLog, StartStopAndRequestMessages) {
    // Declared before the server's scope, so the output is still being captured when the server's
    // destructor writes its stop message.
    httptest::StdoutCapture capture;
    {
        TSynHttpServer server;
        server.SetPort("0");
        server.OnHttpGet = [](TSynHttpServer&, std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& rs) {
            rs->SetStatusCode(200);
            rs->Content = "x";
            // Gives the If-Modified-Since of the first request something to be compared with,
            // which produces the log lines with both dates and the comparison.
            rs->Headers.SetHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
        };
        server.SetActive(true);
        server.SetActive(true);  // no change, no message
        ASSERT_TRUE(WaitUntil([&] { return server.ListeningPort() != 0; }));
        const int port = server.ListeningPort();
        // The credential headers must be masked whatever the letter case of their names, hence the
        // lower-case "proxy-authorization".
        Exchange(port,
                 "GET /a HTTP/1.1\r\nAuthorization: Basic c2VjcmV0\r\nproxy-authorization: Basic c2VjcmV0\r\n"
                 "Cookie: sid=secret\r\nIf-Modified-Since: Sat, 05 Nov 1994 08:49:37 GMT\r\n\r\n");
        Exchange(port, "GET /b HTTP/1.1\r\nIf-Modified-Since: someday\r\n\r\n");
        // A request's lines are written once its response has gone out, so
        // the stop waits until the second one's are there.
        ASSERT_TRUE(WaitUntil([&] {
            const std::string text = capture.Text();
            const std::size_t first = text.find("Response headers:");
            return first != std::string::npos && text.find("Response headers:", first + 1) != std::string::npos;
        }));
    }
    const std::string log = capture.Text();
    // Done after the text is taken and before the checks, so that their failure messages reach the
    // real output and not the capture.
    capture.Restore();
    // Compared as an exact beginning that stops after the status line, because the response
    // headers that follow include the current date. The dates in "Is modified" are day numbers
    // with the time as a fraction: 08:49:37 is 31777 of 86400 seconds, or 0.36778..., and the two
    // differ by exactly one day.
    const std::string expectedStart =
        "Starting http server on port 0\nDone.\n"
        "Command:\r\nGET /a HTTP/1.1\n"
        "Request headers:\r\nAuthorization: ***\r\nproxy-authorization: ***\r\nCookie: ***\r\n"
        "If-Modified-Since: Sat, 05 Nov 1994 08:49:37 GMT\r\n\n"
        "If-Modified-Since: Sat, 05 Nov 1994 08:49:37 GMT\n"
        "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT\n"
        "Is modified: Date=34643.3677893519, Date2=34644.3677893519\n"
        "Response headers:\r\nHTTP/1.1 200 OK\r\n";
    EXPECT_EQ(log.substr(0, expectedStart.size()), expectedStart);
    // Searches the whole log, not just the beginning compared above, for the values sent with the
    // masked headers.
    EXPECT_EQ(log.find("c2VjcmV0"), std::string::npos);
    EXPECT_EQ(log.find("sid=secret"), std::string::npos);
    EXPECT_NE(log.find("Failed parse date \"someday\"\n"), std::string::npos);
    EXPECT_NE(log.find("Command:\r\nGET /b HTTP/1.1\n"), std::string::npos);
    // The message must match the server's text letter for letter, including its spelling. It names
    // the configured port 0 and not the one the system chose, and it is the last thing written.
    const std::string end = "Stoping http server on port 0\nDone.\n";
    ASSERT_GE(log.size(), end.size());
    EXPECT_EQ(log.substr(log.size() - end.size()), end);
}

TEST(HttpServerLog, RequestLineIsLoggedWhenTheHeadersNeverEnd) {
    httptest::StdoutCapture capture;
    {
        TSynHttpServer server;
        server.SetPort("0");
        server.SetActive(true);
        ASSERT_TRUE(WaitUntil([&] { return server.ListeningPort() != 0; }));
        Connection conn(server.ListeningPort());
        // The head breaks off after a complete header line, without the empty line that would end
        // it.
        conn.Send("GET /cut HTTP/1.1\r\nX-Half: 1\r\n");
        // Closes the sending direction alone, so the server sees the end of the input while the
        // client can still observe the server closing its side.
        conn.CloseWrite();
        EXPECT_TRUE(conn.PeerClosed());
    }
    const std::string log = capture.Text();
    capture.Restore();
    EXPECT_NE(log.find("Command:\r\nGET /cut HTTP/1.1\n"), std::string::npos);
    // Header lines are logged as one block when the head is complete, so a cut head leaves just
    // the request line.
    EXPECT_EQ(log.find("Request headers:"), std::string::npos);
}

TEST(HttpServerLog, ABatchWritesItsMessagesTogetherWhenFlushedOrEnded) {
    httptest::StdoutCapture capture;
    LogLine("before");
    {
        // From here on the messages are held back until Flush or the end of the scope, whether
        // they come from LogLine, LogLines or LogFormat.
        TLogBatch batch;
        LogLine("one");
        {
            TLogBatch inner;  // leaves its messages to the outer batch
            LogLines({"two", "three"});
        }
        LogFormat("%s", "four");
        // The inner batch has already ended and still nothing but the earlier message is visible:
        // it passed its lines on instead of writing them.
        EXPECT_EQ(capture.Text(), "before\n");
        // Flushing does not end the batch: "five" is collected again and written by the
        // destructor, which is why it precedes "after" in the final text.
        batch.Flush();
        EXPECT_EQ(capture.Text(), "before\none\ntwo\nthree\nfour\n");
        LogLine("five");
    }
    LogLine("after");
    const std::string log = capture.Text();
    capture.Restore();
    EXPECT_EQ(log, "before\none\ntwo\nthree\nfour\nfive\nafter\n");
}

TEST(HttpServerLog, ConcurrentMessagesStayWhole) {
    httptest::StdoutCapture capture;
    {
        TSynHttpServer server;
        server.SetPort("0");
        server.OnHttpGet = [](TSynHttpServer&, std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& rs) {
            rs->SetStatusCode(200);
        };
        server.SetActive(true);
        ASSERT_TRUE(WaitUntil([&] { return server.ListeningPort() != 0; }));
        const int port = server.ListeningPort();
        std::vector<std::thread> clients;
        std::atomic<int> ok{0};
        // Six clients with 15 requests each give the 90 that are expected twice below, once for
        // the answers and once for the header blocks in the log.
        for (int t = 0; t < 6; ++t) {
            clients.emplace_back([port, t, &ok] {
                Connection conn(port);
                for (int i = 0; i < 15; ++i) {
                    // Unique for each request, because i stays below 100: client 2 uses 200 to
                    // 214. All header lines of a request carry this id, so lines from different
                    // requests can be told apart.
                    const std::string id = std::to_string(t * 100 + i);
                    std::string request = "GET /r" + id + " HTTP/1.1\r\n";
                    for (int k = 0; k < 20; ++k) request += "X-F" + std::to_string(k) + ": " + id + "\r\n";
                    conn.Send(request + "\r\n");
                    if (conn.ReadResponse().status == 200) ++ok;
                }
            });
        }
        // The threads write to `ok` by reference and talk to the server, so they must end before
        // the counter is read and the server leaves its scope.
        for (auto& c : clients) c.join();
        EXPECT_EQ(ok.load(), 90);
    }
    const std::string log = capture.Text();
    capture.Restore();
    // Every header block is one message: its 20 lines carry one id and follow
    // each other without anything in between.
    const std::regex block("Request headers:\r\n((X-F[0-9]+: ([0-9]+)\r\n){20})\n");
    int blocks = 0;
    for (auto it = std::sregex_iterator(log.begin(), log.end(), block); it != std::sregex_iterator(); ++it) {
        // Group 1 holds all twenty lines. Group 3 lies inside the repetition and therefore keeps
        // the id of the last line; the loop below demands that same id on each of X-F0 to X-F19,
        // so a line from another request fails it.
        const std::string lines = (*it)[1];
        const std::string id = (*it)[3];
        for (int k = 0; k < 20; ++k)
            EXPECT_NE(lines.find("X-F" + std::to_string(k) + ": " + id + "\r\n"), std::string::npos);
        ++blocks;
    }
    // A block interrupted by another message would not match the pattern at all, so it shows up
    // here as a count below 90.
    EXPECT_EQ(blocks, 90);
}

// ---- strict parsing of the responses ------------------------------------------------

TEST_F(HttpServerTest, ResponsesPassAStrictParser) {
    SKIP_ON_WINDOWS("the strict parser is python3 with h11; serve_under_wine.sh checks vireon.exe's responses");
    std::string output;
    // Runs the script as a separate client against this fixture's live server. Its output is
    // collected so that a nonzero result can be reported with the reason.
    const int rc =
        httptest::RunH11Check(std::string(VIREON_SOURCE_DIR) + "/tests/server/net/h11_check.py", port_, output);
    EXPECT_EQ(rc, 0) << output;
}

}  // namespace
