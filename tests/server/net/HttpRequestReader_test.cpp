// The request reader over memory: versions and keep-alive, the limits on
// header lines and bodies, expectations, bodies and forms.

#include "server/net/HttpRequestReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = HttpRequestReader::Outcome;

// One request read from bytes in memory; what the reader sent back is kept.
struct Exchange {
    Outcome Read(const std::string& bytes, HttpRequestReader::ExpectHook onExpect = {}) {
        // The request line arrives on its own, as the connection's loop reads it.
        const std::size_t lf = bytes.find('\n');
        std::string line = bytes.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        source = std::make_unique<platform::StringLineSource>(bytes.substr(lf + 1));
        HttpRequestReader reader(*source, sink, 1000, std::move(onExpect));
        return reader.Read(line, request, response);
    }
    std::string Rest() const { return source->Rest(); }

    std::unique_ptr<platform::StringLineSource> source;
    platform::StringSink sink;
    THttpRequest request;
    THttpRequest response;
};

TEST(HttpRequestReader, VersionsAndKeepAlive) {
    struct Case {
        std::string request;
        Outcome outcome;
        std::string protocol;    // of the response
        std::string connection;  // the response's Connection header
    };
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive"},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", Outcome::Ready, "HTTP/1.1", "close"},
        {"GET / HTTP/1.1\r\nConnection: foo, close\r\n\r\n", Outcome::Ready, "HTTP/1.1", "close"},
        {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive"},
        {"GET / HTTP/1.0\r\n\r\n", Outcome::Ready, "HTTP/1.0", "close"},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", Outcome::Ready, "HTTP/1.0", "keep-alive"},
        {"GET / HTTP/1.0\r\nConnection: close\r\n\r\n", Outcome::Ready, "HTTP/1.0", "close"},
        {"GET / HTTP/2.0\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive"},
        {"GET / http/1.0\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive"},  // sorts after "HTTP/1.1"
        {"GET / HTTP/0.9\r\n\r\n", Outcome::Ended, "", ""},
        {"GET /\r\n\r\n", Outcome::Ended, "", ""},
        {"GET / FOO/1.1\r\n\r\n", Outcome::Ended, "", ""},
    };
    for (const auto& c : cases) {
        Exchange t;
        EXPECT_EQ(t.Read(c.request), c.outcome) << c.request;
        EXPECT_EQ(t.response.Protocol, c.protocol) << c.request;
        EXPECT_EQ(t.response.Headers.GetHeader("Connection"), c.connection) << c.request;
        EXPECT_EQ(t.sink.Data(), "") << c.request;
        if (c.outcome == Outcome::Ready) {
            EXPECT_EQ(t.response.StatusCode, 404);
            EXPECT_EQ(t.response.Headers.GetHeader("Server"), "ZevUzizUra/1.0");
        }
    }
}

TEST(HttpRequestReader, RequestLineAndHeaders) {
    Exchange t;
    ASSERT_EQ(t.Read("POST /a%20b?x=1&y HTTP/1.1\r\nHost: h\r\nX-Folded: a\r\n  b\r\nCookie: c=1\r\n\r\nNEXT"),
              Outcome::Ready);
    EXPECT_EQ(t.request.Method, "POST");
    EXPECT_EQ(t.request.URL, "/a%20b?x=1&y");
    EXPECT_EQ(t.request.Protocol, "HTTP/1.1");
    EXPECT_EQ(t.request.Headers.GetHeader("Host"), "h");
    EXPECT_EQ(t.request.Headers.Count(), 3);
    EXPECT_EQ(t.request.Params, (std::vector<std::string>{"x=1", "y"}));
    ASSERT_EQ(t.request.Cookies.Count(), 1);
    EXPECT_EQ(t.request.Cookies[0].Name, "c");
    // Nothing past the empty line is read without a Content-Length.
    EXPECT_EQ(t.Rest(), "NEXT");
    EXPECT_FALSE(t.request.ContentStream);
}

TEST(HttpRequestReader, HeaderLimits) {
    struct Case {
        std::string name;
        std::string request;
        Outcome outcome;
    };
    const std::string line(HttpRequestReader::MaxHeaderLineLength - 3, 'v');  // "X: " makes the limit
    std::string lines, oneMore;
    for (int i = 0; i < HttpRequestReader::MaxHeaderLines; ++i) lines += "X" + std::to_string(i) + ": v\r\n";
    const Case cases[] = {
        {"lines at the limit", "GET / HTTP/1.1\r\n" + lines + "\r\n", Outcome::Ready},
        {"one line more", "GET / HTTP/1.1\r\n" + lines + "Y: v\r\n\r\n", Outcome::Refused},
        {"longest line", "GET / HTTP/1.1\r\nX: " + line + "\r\n\r\n", Outcome::Ready},
        {"line one byte longer", "GET / HTTP/1.1\r\nX: " + line + "v\r\n\r\n", Outcome::Refused},
        {"refusal keeps HTTP/1.0", "GET / HTTP/1.0\r\n" + lines + "Y: v\r\n\r\n", Outcome::Refused},
        {"head never ends", "GET / HTTP/1.1\r\nHost: x\r\n", Outcome::Ended},
    };
    for (const auto& c : cases) {
        Exchange t;
        EXPECT_EQ(t.Read(c.request), c.outcome) << c.name;
        if (c.outcome != Outcome::Refused) continue;
        // The refusal is prepared, not sent: the server writes it, then ends.
        EXPECT_EQ(t.response.StatusLine(), (c.request.find("HTTP/1.0") != std::string::npos ? "HTTP/1.0" : "HTTP/1.1") +
                                               std::string(" 400 Bad Request"))
            << c.name;
        EXPECT_EQ(t.response.Headers.Text(), "Connection: close\r\nServer: ZevUzizUra/1.0\r\n") << c.name;
        EXPECT_EQ(t.sink.Data(), "") << c.name;
    }
}

TEST(HttpRequestReader, BodyByContentLength) {
    Exchange t;
    ASSERT_EQ(t.Read("PUT /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello\r\nbodyGET / HTTP/1.1\r\n"), Outcome::Ready);
    EXPECT_EQ(t.request.Content, "hello\r\nbody");
    ASSERT_TRUE(t.request.ContentStream);
    EXPECT_EQ(t.request.ContentStream->Size(), 11);
    EXPECT_EQ(t.Rest(), "GET / HTTP/1.1\r\n");
}

TEST(HttpRequestReader, ContentLengthThatIsNoNumberMeansNoBody) {
    for (const char* length : {"abc", "-5", "0x10", "", "0"}) {
        Exchange t;
        EXPECT_EQ(t.Read(std::string("POST / HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nrest"), Outcome::Ready);
        EXPECT_EQ(t.request.Content, "") << length;
        EXPECT_FALSE(t.request.ContentStream) << length;
        EXPECT_EQ(t.Rest(), "rest") << length;
    }
}

TEST(HttpRequestReader, BodyLengthLimit) {
    const std::int64_t limit = HttpRequestReader::MaxBodyLength;
    {
        Exchange t;
        const std::string body(static_cast<std::size_t>(limit), 'b');
        EXPECT_EQ(t.Read("POST / HTTP/1.1\r\nContent-Length: " + std::to_string(limit) + "\r\n\r\n" + body),
                  Outcome::Ready);
        EXPECT_EQ(t.request.Content.size(), body.size());
    }
    // Over the limit: refused before the body is read, and before any
    // expectation is answered.
    Exchange t;
    EXPECT_EQ(t.Read("POST / HTTP/1.1\r\nExpect: 100-continue\r\nContent-Length: " + std::to_string(limit + 1) +
                     "\r\n\r\nabc"),
              Outcome::Refused);
    EXPECT_EQ(t.response.StatusLine(), "HTTP/1.1 413 Request Entity Too Large");
    EXPECT_EQ(t.response.Headers.GetHeader("Connection"), "close");
    EXPECT_EQ(t.sink.Data(), "");
    EXPECT_EQ(t.Rest(), "abc");
}

TEST(HttpRequestReader, ShortBodyEndsTheConnection) {
    Exchange t;
    EXPECT_EQ(t.Read("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"), Outcome::Ended);
}

TEST(HttpRequestReader, Expectations) {
    struct Case {
        std::string name;
        std::string protocol;
        std::string expect;
        int hook;  // -1: none, 0: refuses, 1: accepts
        std::string sent;
        Outcome outcome;
    };
    const std::string continued = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string failed = "HTTP/1.1 417 Expectation Failed\r\n\r\n";
    const Case cases[] = {
        {"100-continue", "HTTP/1.1", "100-continue", -1, continued, Outcome::Ready},
        {"any letter case", "HTTP/1.1", "100-Continue", -1, continued, Outcome::Ready},
        {"unknown expectation", "HTTP/1.1", "something", -1, failed, Outcome::Ended},
        {"hook refuses", "HTTP/1.1", "100-continue", 0, failed, Outcome::Ended},
        {"hook accepts", "HTTP/1.1", "something", 1, continued, Outcome::Ready},
        {"HTTP/1.0 knows none", "HTTP/1.0", "something", 0, "", Outcome::Ready},
    };
    for (const auto& c : cases) {
        Exchange t;
        std::string seen;
        HttpRequestReader::ExpectHook hook;
        if (c.hook >= 0)
            hook = [&](THttpRequest& rq, bool& bnContinue) {
                seen = rq.Headers.GetHeader("Expect") + (bnContinue ? " yes" : " no");
                bnContinue = c.hook == 1;
            };
        EXPECT_EQ(
            t.Read("POST / " + c.protocol + "\r\nExpect: " + c.expect + "\r\nContent-Length: 4\r\n\r\ndata", hook),
            c.outcome)
            << c.name;
        EXPECT_EQ(t.sink.Data(), c.sent) << c.name;
        if (c.hook >= 0 && c.protocol == "HTTP/1.1") {
            const bool proposed = SameText(c.expect, "100-continue");
            EXPECT_EQ(seen, c.expect + (proposed ? " yes" : " no")) << c.name;
        }
        if (c.hook >= 0 && c.protocol == "HTTP/1.0") {
            EXPECT_EQ(seen, "") << c.name;
        }
        // The body is read only after the interim answer.
        if (c.outcome == Outcome::Ready) {
            EXPECT_EQ(t.request.Content, "data") << c.name;
            EXPECT_EQ(t.response.StatusCode, 404) << c.name;
        } else {
            EXPECT_EQ(t.Rest(), "data") << c.name;
        }
    }
}

TEST(HttpRequestReader, FormsOfPostRequests) {
    const std::string multipart =
        "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\ndata\r\n--b--\r\n";
    struct Case {
        std::string method;
        std::string type;
        std::string body;
        std::vector<std::string> params;
    };
    const Case cases[] = {
        {"POST", "multipart/form-data; boundary=b", multipart, {"q=1", "n=v", "f=a.txt"}},
        {"POST", "application/x-www-form-urlencoded", "a=1&b=%20", {"q=1", "a=1", "b=%20"}},
        {"post", "Application/X-WWW-Form-Urlencoded; charset=utf-8", "a=1", {"q=1", "a=1"}},
        {"PUT", "application/x-www-form-urlencoded", "a=1", {"q=1"}},
        {"POST", "text/plain", "a=1", {"q=1"}},
    };
    for (const auto& c : cases) {
        Exchange t;
        ASSERT_EQ(t.Read(c.method + " /?q=1 HTTP/1.1\r\nContent-Type: " + c.type +
                         "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body),
                  Outcome::Ready);
        EXPECT_EQ(t.request.Params, c.params) << c.method << " " << c.type;
    }
}

}  // namespace
