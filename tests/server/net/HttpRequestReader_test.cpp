// The request reader over memory: versions and keep-alive, the limits on
// request lines, header lines and bodies, the framing of whole requests,
// expectations, bodies and forms.

#include "server/net/HttpRequestReader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Outcome = THttpRequestReader::Outcome;

// One request read from bytes in memory; what the reader sent back is kept.
struct Exchange {
    // Splits the bytes at the first LF: the part before it is handed over as the request line, the
    // rest becomes the source for headers and body. The bytes must hold at least one LF. The
    // reader itself lives for this call, while the request, the response and the unread input stay
    // behind for the test to look at.
    Outcome Read(const std::string& bytes, THttpRequestReader::ExpectHook onExpect = {}) {
        // The request line arrives on its own, as the connection's loop reads it.
        const std::size_t lf = bytes.find('\n');
        std::string line = bytes.substr(0, lf);
        // The line is passed without its line end, so a CR before the LF is taken off too.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        source = std::make_unique<platform::StringLineSource>(bytes.substr(lf + 1));
        THttpRequestReader reader(*source, sink, 1000, std::move(onExpect));
        return reader.Read(line, request, response);
    }
    // What the reader left unread, which shows where it believes the request ended. It may be
    // called only after Read, which creates the source.
    std::string Rest() const { return source->Rest(); }

    std::unique_ptr<platform::StringLineSource> source;
    // Receives what the reader sends by itself, such as an interim answer. A prepared refusal
    // stays in response and leaves this empty.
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
        int status;              // of the response
    };
    // HTTP/1.1 stays open unless close is among the Connection items, and HTTP/1.0 closes unless
    // keep-alive is asked for, both in any letter case. HTTP/1.2 is accepted and answered as
    // HTTP/1.1. An unsupported version gives 505, but a line with no version at all gives 400. A
    // Ready request leaves the response at 404, which stands until a handler sets something else.
    const Case cases[] = {
        {"GET / HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive", 404},
        {"GET / HTTP/1.1\r\nConnection: Close\r\n\r\n", Outcome::Ready, "HTTP/1.1", "close", 404},
        {"GET / HTTP/1.1\r\nConnection: foo, close\r\n\r\n", Outcome::Ready, "HTTP/1.1", "close", 404},
        {"GET / HTTP/1.1\r\nConnection: keep-alive\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive", 404},
        {"GET / HTTP/1.0\r\n\r\n", Outcome::Ready, "HTTP/1.0", "close", 404},
        {"GET / HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n", Outcome::Ready, "HTTP/1.0", "keep-alive", 404},
        {"GET / HTTP/1.0\r\nConnection: close\r\n\r\n", Outcome::Ready, "HTTP/1.0", "close", 404},
        {"GET / HTTP/1.2\r\n\r\n", Outcome::Ready, "HTTP/1.1", "keep-alive", 404},
        // Other versions, and no version at all, are refused and end the
        // connection.
        {"GET / HTTP/2.0\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET / HTTP/3\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET / http/1.0\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET / HTTP/0.9\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET / FOO/1.1\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET / garbage\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 505},
        {"GET /\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 400},
        {"GET\r\n\r\n", Outcome::Refused, "HTTP/1.1", "close", 400},
    };
    for (const auto& c : cases) {
        Exchange t;
        EXPECT_EQ(t.Read(c.request), c.outcome) << c.request;
        EXPECT_EQ(t.response.Protocol, c.protocol) << c.request;
        EXPECT_EQ(t.response.Headers.GetHeader("Connection"), c.connection) << c.request;
        // Holds for refusals too: the reader fills in the response and leaves the sending to its
        // caller.
        EXPECT_EQ(t.sink.Data(), "") << c.request;
        EXPECT_EQ(t.response.StatusCode, c.status) << c.request;
        EXPECT_EQ(t.response.Headers.GetHeader("Server"), "ZevUzizUra/1.0") << c.request;
    }
}

// Requests read from their first byte on, as the server reads them.
TEST(HttpRequestReader, FramingOfWholeRequests) {
    struct Case {
        std::string name;
        std::string bytes;
        Outcome outcome;
        int status;        // of the response: 404 when Ready, the refusal otherwise
        std::string body;  // when Ready
        std::string rest;  // when Ready
    };
    const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked\r\n";
    // Sized so that "GET /", the target and " HTTP/1.1" together make exactly the longest allowed
    // line, its line end not counted. The case with one more 'a' is then one byte over and gets
    // 414.
    const std::string target(HttpLimits::MaxRequestLineLength - std::string("GET / HTTP/1.1").size(), 'a');
    // The rest column is what proves the framing: NEXT must remain untouched after a body, and
    // after the trailers of a chunked one. The length 2^64 is one more than 64 bits can hold, so
    // arithmetic that wraps would read it as 0 and accept it. In the chunk that is longer than its
    // size, a comma stands where the CR LF must follow the five bytes of hello. Ended cases expect
    // status 0, as there is nobody left to answer.
    const Case cases[] = {
        {"one empty line first", "\r\nGET / HTTP/1.1\r\nHost: x\r\n\r\nNEXT", Outcome::Ready, 404, "", "NEXT"},
        {"one bare LF first", "\nGET / HTTP/1.1\r\nHost: x\r\n\r\n", Outcome::Ready, 404, "", ""},
        {"two empty lines first", "\r\n\r\nGET / HTTP/1.1\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"nothing", "", Outcome::Ended, 0, "", ""},
        {"an empty line, then nothing", "\r\n", Outcome::Ended, 0, "", ""},
        {"longest request line", "GET /" + target + " HTTP/1.1\r\n\r\n", Outcome::Ready, 404, "", ""},
        {"request line too long", "GET /" + target + "a HTTP/1.1\r\n\r\n", Outcome::Refused, 414, "", ""},
        {"bare CR in the request line", "GET /a\rb HTTP/1.1\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"blank before a colon", post + "Content-Length : 5\r\n\r\nhello", Outcome::Refused, 400, "", ""},
        {"bare CR in a header", post + "X: a\rContent-Length: 5\r\n\r\nhello", Outcome::Refused, 400, "", ""},
        {"folded first header", "GET / HTTP/1.1\r\n Host: x\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"same length twice", post + "Content-Length: 5\r\nContent-Length: 5\r\n\r\nhelloNEXT", Outcome::Ready, 404,
         "hello", "NEXT"},
        {"same length in a list", post + "Content-Length: 5, 5\r\n\r\nhelloNEXT", Outcome::Ready, 404, "hello", "NEXT"},
        {"two lengths", post + "Content-Length: 5\r\nContent-Length: 6\r\n\r\nhello!", Outcome::Refused, 400, "", ""},
        {"length 2^64", post + "Content-Length: 18446744073709551616\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"chunked body", chunked + "\r\n5\r\nhello\r\n6;x=1\r\n world\r\n0\r\nX-T: 1\r\n\r\nNEXT", Outcome::Ready, 404,
         "hello world", "NEXT"},
        {"chunked and a length", chunked + "Content-Length: 5\r\n\r\n5\r\nhello\r\n0\r\n\r\n", Outcome::Refused, 400,
         "", ""},
        {"chunked in HTTP/1.0", "POST / HTTP/1.0\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n", Outcome::Refused, 400,
         "", ""},
        {"another coding", post + "Transfer-Encoding: gzip, chunked\r\n\r\n0\r\n\r\n", Outcome::Refused, 501, "", ""},
        {"chunked not last", post + "Transfer-Encoding: chunked, gzip\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"chunk longer than its size", chunked + "\r\n5\r\nhello, world\r\n0\r\n\r\n", Outcome::Refused, 400, "", ""},
        {"chunks over the body limit", chunked + "\r\n1000001\r\n", Outcome::Refused, 413, "", ""},
        {"chunked body cut short", chunked + "\r\n5\r\nhel", Outcome::Ended, 0, "", ""},
    };
    for (const auto& c : cases) {
        platform::StringLineSource source(c.bytes);
        platform::StringSink sink;
        THttpRequest request, response;
        THttpRequestReader reader(source, sink, 1000);
        // ReadNext fetches the request line from the source itself, unlike Read, which is given
        // it. That is why the empty lines before a request can be tried here.
        EXPECT_EQ(reader.ReadNext(request, response), c.outcome) << c.name;
        EXPECT_EQ(response.StatusCode, c.status) << c.name;
        if (c.outcome == Outcome::Refused) {
            EXPECT_EQ(response.Headers.GetHeader("Connection"), "close") << c.name;
        }
        // How far a refused request was consumed does not matter, because its connection ends, so
        // body and rest are compared for Ready alone.
        if (c.outcome != Outcome::Ready) continue;
        EXPECT_EQ(request.Content, c.body) << c.name;
        EXPECT_EQ(source.Rest(), c.rest) << c.name;
    }
}

TEST(HttpRequestReader, ChunkedBodyAfterTheInterimAnswer) {
    Exchange t;
    ASSERT_EQ(t.Read("POST / HTTP/1.1\r\nExpect: 100-continue\r\nTransfer-Encoding: chunked\r\n\r\n"
                     "4\r\ndata\r\n0\r\n\r\n"),
              Outcome::Ready);
    EXPECT_EQ(t.sink.Data(), "HTTP/1.1 100 Continue\r\n\r\n");
    EXPECT_EQ(t.request.Content, "data");
    ASSERT_TRUE(t.request.ContentStream);
    // The stream holds the decoded body: 4 bytes of data, without the size lines and line ends of
    // the chunks.
    EXPECT_EQ(t.request.ContentStream->Size(), 4);
}

TEST(HttpRequestReader, RequestLineAndHeaders) {
    Exchange t;
    // The line that starts with blanks continues X-Folded, so four lines after the request line
    // make three headers. The target is kept as it came, with %20 undecoded, and its query is cut
    // at '&' into x=1 and y, the latter without a value.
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
    const std::string line(HttpLimits::MaxHeaderLineLength - 3, 'v');  // "X: " makes the limit
    std::string lines, oneMore;
    // Fills the head with exactly as many lines as are allowed, X0 upwards. The cases that append
    // one more line, Y, are then refused for their count.
    for (int i = 0; i < HttpLimits::MaxHeaderLines; ++i) lines.append("X").append(std::to_string(i)).append(": v\r\n");
    // Each limit is tried at its value and one past it, so a comparison off by one fails in one
    // direction or the other. A head that stops without its empty line is Ended, not Refused: the
    // input ran out before a limit was reached.
    const Case cases[] = {
        {"lines at the limit", "GET / HTTP/1.1\r\n" + lines + "\r\n", Outcome::Ready},
        // Refused with 431 (before: 400).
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
                                               std::string(" 431 Request Header Fields Too Large"))
            << c.name;
        // The whole header text is compared, so a refusal may carry nothing beyond these two
        // headers, in this order.
        EXPECT_EQ(t.response.Headers.Text(), "Connection: close\r\nServer: ZevUzizUra/1.0\r\n") << c.name;
        EXPECT_EQ(t.sink.Data(), "") << c.name;
    }
}

TEST(HttpRequestReader, BodyByContentLength) {
    Exchange t;
    // The 11 bytes are hello (5), CR LF (2) and body (4). A line end inside the body does not end
    // it, and reading stops right before the next GET.
    ASSERT_EQ(t.Read("PUT /x HTTP/1.1\r\nContent-Length: 11\r\n\r\nhello\r\nbodyGET / HTTP/1.1\r\n"), Outcome::Ready);
    EXPECT_EQ(t.request.Content, "hello\r\nbody");
    ASSERT_TRUE(t.request.ContentStream);
    EXPECT_EQ(t.request.ContentStream->Size(), 11);
    EXPECT_EQ(t.Rest(), "GET / HTTP/1.1\r\n");
}

TEST(HttpRequestReader, ContentLengthThatIsNoNumberIsRefused) {
    // Read as no body, the bytes after the head would become the next
    // request: refused, and the connection ends.
    for (const char* length : {"abc", "-5", "0x10", "+5", "5abc", ""}) {
        Exchange t;
        EXPECT_EQ(t.Read(std::string("POST / HTTP/1.1\r\nContent-Length: ") + length + "\r\n\r\nrest"),
                  Outcome::Refused)
            << length;
        EXPECT_EQ(t.response.StatusCode, 400) << length;
        EXPECT_EQ(t.response.Headers.GetHeader("Connection"), "close") << length;
        EXPECT_FALSE(t.request.ContentStream) << length;
    }
    Exchange t;
    // Zero is a valid length: the request is Ready with no body and no stream, and the bytes that
    // follow stay for the next request.
    EXPECT_EQ(t.Read("POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\nrest"), Outcome::Ready);
    EXPECT_EQ(t.request.Content, "");
    EXPECT_FALSE(t.request.ContentStream);
    EXPECT_EQ(t.Rest(), "rest");
}

TEST(HttpRequestReader, BodyLengthLimit) {
    const std::int64_t limit = HttpLimits::MaxBodyLength;
    {
        Exchange t;
        const std::string body(static_cast<std::size_t>(limit), 'b');
        // A body of exactly the limit is still accepted; the refusal starts at limit + 1 below.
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
    // An empty sink shows that no 100 Continue went out, and the untouched abc shows that the body
    // was not begun. A client told to continue would send a body that is going to be refused.
    EXPECT_EQ(t.sink.Data(), "");
    EXPECT_EQ(t.Rest(), "abc");
}

TEST(HttpRequestReader, ShortBodyEndsTheConnection) {
    Exchange t;
    // Ten bytes are announced and three arrive. The outcome is Ended and not Refused, since the
    // input stopped before the request was complete.
    EXPECT_EQ(t.Read("POST / HTTP/1.1\r\nContent-Length: 10\r\n\r\nabc"), Outcome::Ended);
}

TEST(HttpRequestReader, Expectations) {
    struct Case {
        std::string name;
        std::string protocol;
        std::string expect;
        // The hook has the last word when there is one: its answer can turn down 100-continue or
        // accept an expectation the reader does not know.
        int hook;  // -1: none, 0: refuses, 1: accepts
        std::string sent;
        Outcome outcome;
    };
    const std::string continued = "HTTP/1.1 100 Continue\r\n\r\n";
    const std::string failed = "HTTP/1.1 417 Expectation Failed\r\n\r\n";
    // A failed expectation differs from other refusals: the reader sends the 417 itself and
    // reports Ended, so the text is in the sink and the caller has nothing more to write. An
    // HTTP/1.0 request has its Expect header ignored, so even a hook that refuses does not stop
    // it.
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
        THttpRequestReader::ExpectHook hook;
        // For -1 the hook stays empty, and the reader decides alone.
        if (c.hook >= 0)
            hook = [&](THttpRequest& rq, bool& bnContinue) {
                // The flag comes in holding the reader's own proposal, which is recorded before
                // the next line replaces it. For "something" seen becomes "something no", whatever
                // the hook then decides.
                seen = rq.Headers.GetHeader("Expect") + (bnContinue ? " yes" : " no");
                bnContinue = c.hook == 1;
            };
        EXPECT_EQ(
            t.Read("POST / " + c.protocol + "\r\nExpect: " + c.expect + "\r\nContent-Length: 4\r\n\r\ndata", hook),
            c.outcome)
            << c.name;
        EXPECT_EQ(t.sink.Data(), c.sent) << c.name;
        if (c.hook >= 0 && c.protocol == "HTTP/1.1") {
            // The proposal is yes for 100-continue in any letter case and no for other texts.
            const bool proposed = SameText(c.expect, "100-continue");
            EXPECT_EQ(seen, c.expect + (proposed ? " yes" : " no")) << c.name;
        }
        if (c.hook >= 0 && c.protocol == "HTTP/1.0") {
            // Still empty, so the hook was not called at all for HTTP/1.0.
            EXPECT_EQ(seen, "") << c.name;
        }
        // The body is read only after the interim answer.
        if (c.outcome == Outcome::Ready) {
            EXPECT_EQ(t.request.Content, "data") << c.name;
            EXPECT_EQ(t.response.StatusCode, 404) << c.name;
        } else {
            // After a 417 the body is left in the source, unread.
            EXPECT_EQ(t.Rest(), "data") << c.name;
        }
    }
}

TEST(HttpRequestReader, FormsOfPostRequests) {
    // One plain field and one file, with the boundary b. The file is expected to show up in the
    // parameters as its name, a.txt, and not as its data.
    const std::string multipart =
        "--b\r\nContent-Disposition: form-data; name=\"n\"\r\n\r\nv\r\n"
        "--b\r\nContent-Disposition: form-data; name=\"f\"; filename=\"a.txt\"\r\n\r\ndata\r\n--b--\r\n";
    struct Case {
        std::string method;
        std::string type;
        std::string body;
        std::vector<std::string> params;
    };
    // Form items come after those of the query, so q=1 stays first. Method and content type are
    // matched in any letter case, and a charset after the type does no harm. A PUT, or a POST of
    // another type, adds no items. Values stay undecoded, as %20 shows.
    const Case cases[] = {
        {"POST", "multipart/form-data; boundary=b", multipart, {"q=1", "n=v", "f=a.txt"}},
        {"POST", "application/x-www-form-urlencoded", "a=1&b=%20", {"q=1", "a=1", "b=%20"}},
        {"post", "Application/X-WWW-Form-Urlencoded; charset=utf-8", "a=1", {"q=1", "a=1"}},
        {"PUT", "application/x-www-form-urlencoded", "a=1", {"q=1"}},
        {"POST", "text/plain", "a=1", {"q=1"}},
    };
    for (const auto& c : cases) {
        Exchange t;
        // The length is computed from the body, so a changed case keeps its framing right.
        ASSERT_EQ(t.Read(c.method + " /?q=1 HTTP/1.1\r\nContent-Type: " + c.type +
                         "\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n\r\n" + c.body),
                  Outcome::Ready);
        EXPECT_EQ(t.request.Params, c.params) << c.method << " " << c.type;
    }
}

}  // namespace
