// The response writer over memory: the layout of head and body and how many
// sends it takes, chunked bodies, HEAD, answers without a body, ranges, and
// the connection ending after a short body or a failed send.

#include "server/net/HttpResponseWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Checks the bytes a response writer puts on a connection by running it against a string sink
// instead of a socket. A test fills in the request and response of an Exchange, calls Write once,
// then compares the text collected in the sink, split at the blank line into Head and Body, and
// sometimes the number of sends. The result of Write is checked too: true means the connection may
// carry another request, false that it must end. The last test calls SendStreamBody directly,
// without a head.
constexpr const char* FixedDate = "Tue, 15 Nov 1994 08:12:31 GMT";

// Repeats the alphabet, so lost or swapped pieces show up: 16384 % 26 is 4, so the second piece of
// 16384 bytes starts with 'e', not 'a'. A shorter pattern is also a prefix of a longer one, which
// the tests of cut bodies rely on.
std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + i % 26);
    return s;
}

// A response to a request in memory; Date is fixed so whole heads compare.
struct Exchange {
    // The capacity is the number of bytes the sink takes before a send fails; npos leaves it
    // practically unlimited. Connection is set before Date because HeadWith expects them in that
    // order.
    explicit Exchange(std::string method = "GET", std::size_t capacity = std::string::npos) : sink(capacity) {
        request.Method = std::move(method);
        request.URL = "/x";
        response.Protocol = "HTTP/1.1";
        response.SetStatusCode(200);
        response.Headers.SetHeader("Connection", "keep-alive");
        response.Headers.SetHeader("Date", FixedDate);
    }
    bool Write() { return THttpResponseWriter(sink).Write(request, response); }
    // The bytes sent after the head.
    std::string Body() const {
        // The first blank line ends the head, so the one that closes a chunked body stays in the
        // body. If the head was cut off there is no blank line, and all bytes count as head.
        const std::size_t end = sink.Data().find("\r\n\r\n");
        return end == std::string::npos ? std::string() : sink.Data().substr(end + 4);
    }
    std::string Head() const { return sink.Data().substr(0, sink.Data().size() - Body().size()); }

    THttpRequest request;
    THttpRequest response;
    platform::StringSink sink;
};

// Each line in `more` must bring its own CRLF; the one added last makes the blank line that ends
// the head.
std::string HeadWith(const std::string& status, const std::string& more) {
    return "HTTP/1.1 " + status + "\r\nConnection: keep-alive\r\nDate: " + FixedDate + "\r\n" + more + "\r\n";
}

TEST(HttpResponseWriter, SmallBodyLeavesWithTheHead) {
    Exchange text;
    text.response.Content = "hello";
    EXPECT_TRUE(text.Write());
    EXPECT_EQ(text.sink.Data(), HeadWith("200 OK", "Content-Length: 5\r\n") + "hello");
    EXPECT_EQ(text.sink.Sends(), 1);

    // A stream that fits one piece is read into the same send.
    Exchange stream;
    // 16384 is exactly one piece, the largest size that still counts as fitting.
    stream.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(16384));
    EXPECT_TRUE(stream.Write());
    EXPECT_EQ(stream.Head(), HeadWith("200 OK", "Content-Length: 16384\r\n"));
    EXPECT_TRUE(stream.Body() == Pattern(16384));
    EXPECT_EQ(stream.sink.Sends(), 1);
}

TEST(HttpResponseWriter, LargeBodyAfterTheHead) {
    Exchange text;
    text.response.Content = Pattern(40000);
    EXPECT_TRUE(text.Write());
    EXPECT_TRUE(text.Body() == Pattern(40000));
    EXPECT_EQ(text.sink.Sends(), 2);  // head, then the text as it is

    // A stream in memory goes with the head up to 64 KiB, beyond that in
    // pieces of 16384 after it.
    struct Case {
        std::size_t size;
        int sends;
    };
    // 65536 is the last size that joins the head. 70000 is four pieces of 16384 and one of 4464,
    // five sends after the one for the head.
    for (const Case c : {Case{40000, 1}, Case{65536, 1}, Case{70000, 6}}) {
        Exchange stream;
        stream.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(c.size));
        EXPECT_TRUE(stream.Write());
        EXPECT_EQ(stream.Head(), HeadWith("200 OK", "Content-Length: " + std::to_string(c.size) + "\r\n"));
        EXPECT_TRUE(stream.Body() == Pattern(c.size));
        EXPECT_EQ(stream.sink.Sends(), c.sends) << c.size;
    }
}

TEST(HttpResponseWriter, HandlerLengthLimitsTheStream) {
    Exchange t;
    // Added as a raw line without a space after the colon: the writer keeps the spelling of the
    // name but puts the space in. Write still returns true, because the 123 announced bytes all
    // went out even though the stream holds more.
    t.response.Headers.Add("Content-length:123");
    t.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(1000));
    EXPECT_TRUE(t.Write());
    EXPECT_EQ(t.Head(), HeadWith("200 OK", "Content-length: 123\r\n"));
    EXPECT_TRUE(t.Body() == Pattern(123));
}

TEST(HttpResponseWriter, Chunked) {
    Exchange text;
    text.response.Options.insert(THttpOption::Chunked);
    // A length next to chunked coding would give the client two ways to find the end, so the
    // expected head has no Content-Length.
    text.response.Headers.SetHeader("Content-Length", "3");
    text.response.Content = "abc";
    EXPECT_TRUE(text.Write());
    EXPECT_EQ(text.sink.Data(), HeadWith("200 OK", "Transfer-Encoding: chunked\r\n") + "3\r\nabc\r\n0\r\n\r\n");

    Exchange stream;
    stream.response.Options.insert(THttpOption::Chunked);
    stream.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(40000));
    EXPECT_TRUE(stream.Write());
    const std::string body = Pattern(40000);
    // Chunk sizes are hexadecimal: 4000 is 16384, and the remaining 40000 - 32768 = 7232 bytes are
    // 1C40.
    EXPECT_TRUE(stream.Body() == "4000\r\n" + body.substr(0, 16384) + "\r\n4000\r\n" + body.substr(16384, 16384) +
                                     "\r\n1C40\r\n" + body.substr(32768) + "\r\n0\r\n\r\n");

    // An empty chunked body still ends with its last chunk, or the client
    // would wait for it.
    Exchange empty;
    empty.response.Options.insert(THttpOption::Chunked);
    EXPECT_TRUE(empty.Write());
    EXPECT_EQ(empty.Body(), "0\r\n\r\n");
}

TEST(HttpResponseWriter, HeadGetsTheSameHeadAndNoBody) {
    Exchange get, head("HEAD");
    for (Exchange* t : {&get, &head}) {
        t->response.ContentStream = std::make_unique<platform::StringStream>(Pattern(1000));
        EXPECT_TRUE(t->Write());
    }
    // Compares everything sent for HEAD, so a single body byte would fail here, as would a
    // Content-Length other than that of the GET.
    EXPECT_EQ(head.sink.Data(), get.Head());
    EXPECT_TRUE(get.Body() == Pattern(1000));
}

TEST(HttpResponseWriter, AnswersWithoutBody) {
    struct Case {
        std::string name;
        std::string header;  // of the request
        std::string head;    // what follows Date
    };
    // The response's date is that of Last-Modified below.
    const Case cases[] = {
        {"not modified", "If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT", "Content-Length: 5\r\n"},
        {"precondition failed", "If-Match: \"other\"", "Content-Length: 0\r\n"},
        {"range not satisfiable", "Range: bytes=5-", "Content-Range: */5\r\nContent-Length: 0\r\n"},
    };
    // Matched to the cases by index, so both arrays must keep the same order. The 304 keeps the
    // length of the unsent text, 5, while the other two announce 0. "hello" has offsets 0 to 4, so
    // a range from 5 starts just past its end.
    const std::string status[] = {"304 Not Modified", "412 Precondition Failed", "416 Requested Range Not Satisfiable"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        Exchange t;
        t.request.Headers.Add(cases[i].header);
        t.response.Headers.SetHeader("Last-Modified", "Sun, 06 Nov 1994 08:49:37 GMT");
        t.response.Content = "hello";
        EXPECT_TRUE(t.Write()) << cases[i].name;
        const std::string expected = "HTTP/1.1 " + status[i] + "\r\nConnection: keep-alive\r\nDate: " + FixedDate +
                                     "\r\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\r\n" + cases[i].head + "\r\n";
        EXPECT_EQ(t.sink.Data(), expected) << cases[i].name;
    }
    // These statuses never have a body. If the text were sent anyway, a client on a kept
    // connection would read it as the start of the next response.
    for (int code : {100, 204}) {
        Exchange t;
        t.response.SetStatusCode(code);
        t.response.Content = "hello";
        EXPECT_TRUE(t.Write());
        EXPECT_EQ(t.Body(), "") << code;
    }
}

TEST(HttpResponseWriter, RangesSelectThePart) {
    Exchange text;
    // Both ends are inclusive, so 2-4 is three bytes of the ten.
    text.request.Headers.Add("Range: bytes=2-4");
    text.response.Content = "0123456789";
    EXPECT_TRUE(text.Write());
    EXPECT_EQ(text.sink.Data(),
              HeadWith("206 Partial Content", "Content-Length: 3\r\nContent-Range: bytes 2-4/10\r\n") + "234");

    Exchange stream;
    // A range without a start counts from the end: the last 3 of 40000 bytes begin at offset
    // 39997.
    stream.request.Headers.Add("Range: bytes=-3");
    stream.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(40000));
    EXPECT_TRUE(stream.Write());
    EXPECT_TRUE(stream.Body() == Pattern(40000).substr(39997));

    // Without a known size the range still limits the chunked stream.
    Exchange chunked;
    chunked.request.Headers.Add("Range: bytes=1-2");
    chunked.response.Options.insert(THttpOption::Chunked);
    chunked.response.ContentStream = std::make_unique<platform::StringStream>("abcdef");
    EXPECT_TRUE(chunked.Write());
    EXPECT_EQ(chunked.Body(), "2\r\nbc\r\n0\r\n\r\n");
    // The total after the slash is "*" since a chunked response does not state its size.
    EXPECT_NE(chunked.Head().find("Content-Range: bytes 1-2/*\r\n"), std::string::npos);
}

TEST(HttpResponseWriter, ShortStreamEndsTheConnection) {
    // Announced more than the stream holds: what there is goes out, then the
    // connection must end, for the client waits for the rest.
    for (const auto& [announced, has] : {std::pair{100, 50}, std::pair{40000, 20000}}) {
        Exchange t;
        t.response.Headers.SetHeader("Content-Length", std::to_string(announced));
        t.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(static_cast<std::size_t>(has)));
        EXPECT_FALSE(t.Write()) << announced;
        EXPECT_TRUE(t.Body() == Pattern(static_cast<std::size_t>(has))) << announced;
    }
}

TEST(HttpResponseWriter, FailedSendEndsTheConnection) {
    // The size of the head with a Content-Length. The chunked head is 5 bytes longer (28 against
    // 23 for the differing line), so headSize + 5 fills the sink exactly at its end and the first
    // chunk finds no room.
    const std::size_t headSize = HeadWith("200 OK", "Content-Length: 40000\r\n").size();
    struct Case {
        std::string name;
        std::size_t capacity;
        bool chunked;
        bool stream;
    };
    const Case cases[] = {
        {"in the head", 10, false, true},
        {"in a stream piece", headSize + 20000, false, true},
        {"in a chunked piece", headSize + 20000, true, true},
        {"in a large text", headSize + 100, false, false},
        {"in a chunked text", headSize + 5, true, false},
    };
    for (const auto& c : cases) {
        Exchange t("GET", c.capacity);
        if (c.chunked) t.response.Options.insert(THttpOption::Chunked);
        if (c.stream)
            t.response.ContentStream = std::make_unique<platform::StringStream>(Pattern(40000));
        else
            t.response.Content = Pattern(40000);
        EXPECT_FALSE(t.Write()) << c.name;
        // The part of a failed send that still fitted stays in the sink, so it is full to the
        // byte.
        EXPECT_EQ(t.sink.Data().size(), c.capacity) << c.name;
    }
}

TEST(HttpResponseWriter, ConnectionCloseEndsTheConnection) {
    Exchange t;
    t.response.Headers.SetHeader("Connection", "close");
    t.response.Content = "hello";
    // False although the whole body went out: the result tells whether the connection goes on, not
    // whether sending worked.
    EXPECT_FALSE(t.Write());
    EXPECT_EQ(t.Body(), "hello");
}

TEST(HttpResponseWriter, CookiesAndDate) {
    Exchange t;
    // With no Date from the handler, the writer has to add its own.
    t.response.Headers.RemoveHeader("Date");
    THttpCookie& cookie = t.response.Cookies.Add();
    cookie.Name = "sid";
    cookie.Value = "1";
    EXPECT_TRUE(t.Write());
    const std::string head = t.Head();
    EXPECT_NE(head.find("\r\nSet-Cookie: sid=1"), std::string::npos);
    // The date is the clock's, in GMT.
    const std::size_t at = head.find("\r\nDate: ");
    ASSERT_NE(at, std::string::npos);
    TDateTime date = 0;
    // "\r\nDate: " is 8 characters long. The search for the end of the line starts at at + 2 to
    // step over the CR that at itself points to.
    ASSERT_TRUE(ParseHttpDate(head.substr(at + 8, head.find('\r', at + 2) - at - 8), date));
    // TDateTime counts days, so 60.0 / 86400 allows one minute between the two clock readings.
    EXPECT_NEAR(date, LocalToGMT(Now()), 60.0 / 86400);
}

TEST(StreamHelpers, SendStreamBodyCountsWhatWasSent) {
    platform::StringStream stream(Pattern(40000));
    platform::StringSink sink;
    std::int64_t sent = -1;
    // The limit of 20000 falls inside the second piece, which is cut to 3616 bytes.
    EXPECT_TRUE(SendStreamBody(sink, stream, false, 20000, &sent));
    EXPECT_EQ(sent, 20000);
    EXPECT_TRUE(sink.Data() == Pattern(20000));

    platform::StringStream again(Pattern(40000));
    platform::StringSink broken(20000);
    // Here -1 sets no limit, so the sink's capacity stops the stream. `sent` still holds 20000
    // from the first call and must be overwritten even on failure.
    EXPECT_FALSE(SendStreamBody(broken, again, false, -1, &sent));
    EXPECT_EQ(sent, 16384);  // the piece that failed does not count
}

}  // namespace
