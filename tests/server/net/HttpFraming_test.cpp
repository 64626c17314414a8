// The framing rules over memory: versions, header lines, Content-Length and
// Transfer-Encoding, chunked bodies.

#include "server/net/HttpFraming.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

// Checks how a message's parts are delimited, from tables of input and expected result. Versions,
// field lines and lengths are judged as strings, the body framing from a list that Headers()
// fills, and header blocks and chunked bodies are read from a source over memory. A read ends in
// one of three ways: refused with a status, cut off because the source ended, or complete. What a
// complete read leaves in the source shows that it stopped at the right byte.
THeaderList Headers(const std::vector<std::string>& lines) {
    THeaderList headers;
    for (const auto& line : lines) headers.Add(line);
    return headers;
}

TEST(HttpFraming, Versions) {
    struct Case {
        const char* protocol;
        THttpVersion version;
    };
    // The name must match in case, the major version must be 1 and the minor a single digit, so
    // "HTTP/1.10" is not taken for 1.1.
    const Case cases[] = {
        {"HTTP/1.1", THttpVersion::Http11},       {"HTTP/1.0", THttpVersion::Http10},
        {"HTTP/1.9", THttpVersion::Http11},  // a later minor version is read as 1.1
        {"HTTP/2.0", THttpVersion::Unsupported},  {"HTTP/3", THttpVersion::Unsupported},
        {"HTTP/0.9", THttpVersion::Unsupported},  {"http/1.1", THttpVersion::Unsupported},
        {"HTTP/1.10", THttpVersion::Unsupported}, {"HTTP/1.x", THttpVersion::Unsupported},
        {"FOO/1.1", THttpVersion::Unsupported},   {"", THttpVersion::Unsupported},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseHttpVersion(c.protocol), c.version) << c.protocol;
}

TEST(HttpFraming, FieldLines) {
    struct Case {
        std::string line;
        bool valid;
    };
    // The colon must follow the name directly, and the name may hold only letters, digits and the
    // marks in the second row. The value may be empty, the name may not.
    const Case cases[] = {
        {"Host: x", true},
        {"X-A_b.c~!#$%&'*+^`|: v", true},
        {"Empty:", true},
        {"Content-Length : 5", false},  // whitespace before the colon
        {"Content-Length\t: 5", false},
        {"Content Length: 5", false},
        {": v", false},
        {"no colon", false},
        {"X\"y: v", false},
        {"X/y: v", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IsValidFieldLine(c.line), c.valid) << c.line;
    EXPECT_TRUE(HasForbiddenHeadByte("X: a\rb"));
    // The length is given because a string made from the bare literal would stop at the zero byte
    // and never contain it.
    EXPECT_TRUE(HasForbiddenHeadByte(std::string("X: a\0b", 6)));
    EXPECT_FALSE(HasForbiddenHeadByte("X: a\tb"));
}

TEST(HttpFraming, ContentLengthValues) {
    struct Case {
        const char* value;
        // Empty means refused; 0 could not say that, being a valid length.
        std::optional<std::int64_t> length;
    };
    // The whole value must be digits, so signs, blanks and trailing text are refused and not
    // skipped. The largest value is 2^63 - 1. 2^64 is listed because it would wrap to 0 in 64-bit
    // arithmetic and pass for an empty body.
    const Case cases[] = {
        {"0", 0},
        {"5", 5},
        {"007", 7},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"18446744073709551616", std::nullopt},  // 2^64
        {"5abc", std::nullopt},
        {"0x5", std::nullopt},
        {"-1", std::nullopt},
        {"+5", std::nullopt},
        {" 5", std::nullopt},
        {"5 5", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ParseContentLength(c.value), c.length) << c.value;
}

TEST(HttpFraming, BodyFramingFromHeaders) {
    using Kind = THttpBodyFraming::Kind;
    struct Case {
        std::vector<std::string> lines;
        bool http11;
        Kind kind;
        std::int64_t length;
        int refusal;
    };
    // Equal lengths count as one, whether repeated as lines or in a list; different ones or an
    // empty item give 400. Transfer-Encoding beside Content-Length is 400 in either order, as the
    // two could put the end of the body in different places. "chunked" must come last, only once
    // and not in HTTP/1.0, or the answer is 400. Other codings give 501, even before a final
    // "chunked".
    const Case cases[] = {
        {{}, true, Kind::None, 0, 0},
        {{"Content-Length: 5"}, true, Kind::Length, 5, 0},
        {{"Content-Length: 5"}, false, Kind::Length, 5, 0},
        {{"Content-Length: 5", "content-length: 5"}, true, Kind::Length, 5, 0},
        {{"Content-Length: 5, 5"}, true, Kind::Length, 5, 0},
        {{"Content-Length: 5", "Content-Length: 6"}, true, Kind::None, 0, 400},
        {{"Content-Length: 5, 6"}, true, Kind::None, 0, 400},
        {{"Content-Length: 5,"}, true, Kind::None, 0, 400},
        {{"Content-Length:"}, true, Kind::None, 0, 400},
        {{"Content-Length: 5abc"}, true, Kind::None, 0, 400},
        {{"Transfer-Encoding: chunked"}, true, Kind::Chunked, 0, 0},
        {{"Transfer-Encoding: Chunked"}, true, Kind::Chunked, 0, 0},
        {{"Transfer-Encoding: chunked", "Content-Length: 5"}, true, Kind::None, 0, 400},
        {{"Content-Length: 0", "Transfer-Encoding: identity"}, true, Kind::None, 0, 400},
        {{"Transfer-Encoding: chunked"}, false, Kind::None, 0, 400},
        {{"Transfer-Encoding: gzip, chunked"}, true, Kind::None, 0, 501},
        {{"Transfer-Encoding: gzip"}, true, Kind::None, 0, 501},
        {{"Transfer-Encoding: identity"}, true, Kind::None, 0, 501},
        {{"Transfer-Encoding: chunked, gzip"}, true, Kind::None, 0, 400},
        {{"Transfer-Encoding: chunked, chunked"}, true, Kind::None, 0, 400},
        {{"Transfer-Encoding: chunked", "Transfer-Encoding: chunked"}, true, Kind::None, 0, 400},
        {{"Transfer-Encoding: xchunked"}, true, Kind::None, 0, 501},
        {{"Transfer-Encoding:"}, true, Kind::None, 0, 400},
    };
    for (const auto& c : cases) {
        const THttpBodyFraming framing = DecideBodyFraming(Headers(c.lines), c.http11);
        const std::string name = ::testing::PrintToString(c.lines) + (c.http11 ? " 1.1" : " 1.0");
        EXPECT_EQ(framing.refusal, c.refusal) << name;
        // A refused message has no framing, so the kind and length in those rows are only fillers.
        if (c.refusal != 0) continue;
        EXPECT_EQ(framing.kind, c.kind) << name;
        EXPECT_EQ(framing.length, c.length) << name;
    }
}

TEST(HttpFraming, HeaderBlocks) {
    const std::string many = [] {
        std::string lines;
        // The "<=" makes one line more than the limit, the smallest block that must be refused.
        for (int i = 0; i <= HttpLimits::MaxHeaderLines; ++i)
            lines.append("X").append(std::to_string(i)).append(": v\r\n");
        return lines;
    }();
    struct Case {
        std::string name;
        std::string bytes;
        int refusal;
        bool ended;
    };
    // In the row for a long line the value alone fills the limit, and "A: " takes the line three
    // characters over. A fold on the first line is refused because there is no header for it to
    // continue.
    const Case cases[] = {
        {"plain", "A: 1\r\nB: 2\r\n\r\n", 0, false},
        {"folded line", "A: 1\r\n 2\r\n\r\n", 0, false},
        {"first line folded", " A: 1\r\n\r\n", 400, false},
        {"blank before colon", "A : 1\r\n\r\n", 400, false},
        {"bare CR in a value", "A: 1\rB: 2\r\n\r\n", 400, false},
        {"no colon", "A 1\r\n\r\n", 400, false},
        {"too many lines", many + "\r\n", 431, false},
        {"too long a line", "A: " + std::string(HttpLimits::MaxHeaderLineLength, 'v') + "\r\n\r\n", 431, false},
        {"no end", "A: 1\r\n", 0, true},
    };
    for (const auto& c : cases) {
        platform::StringLineSource source(c.bytes);
        THeaderList fields;
        const THttpReadResult result = ReadFieldLines(source, fields, 1000);
        EXPECT_EQ(result.refusal, c.refusal) << c.name;
        // A source that runs out is reported through ended with refusal 0, so the caller can tell
        // a lost connection from a bad request.
        EXPECT_EQ(result.ended, c.ended) << c.name;
    }
}

TEST(HttpFraming, ChunkedBodies) {
    struct Case {
        std::string name;
        std::string bytes;
        std::int64_t limit;
        int refusal;
        bool ended;
        std::string body;  // when complete
        std::string rest;  // what follows, when complete
    };
    // Sizes are hexadecimal: "a" and "B" are 10 and 11 bytes, 21 in all. The limit is on the sum
    // of the chunks: 5 + 5 fits into 10, 5 + 6 gives 413. The huge size is 2^64, which would wrap
    // to 0 and look like the last chunk. CR LF must follow exactly after the counted bytes, so
    // "hello!" with size 5 is refused. Trailers must be valid field lines even though they are
    // dropped.
    const Case cases[] = {
        {"two chunks", "5\r\nhello\r\n6\r\n world\r\n0\r\n\r\nNEXT", 100, 0, false, "hello world", "NEXT"},
        {"hex sizes in any case", "a\r\n0123456789\r\nB\r\n0123456789A\r\n0\r\n\r\n", 100, 0, false,
         "01234567890123456789A", ""},
        {"leading zeros", "0005\r\nhello\r\n000\r\n\r\n", 100, 0, false, "hello", ""},
        {"extensions ignored", "5;a=b\r\nhello\r\n0 ; last\r\n\r\n", 100, 0, false, "hello", ""},
        {"trailers dropped", "5\r\nhello\r\n0\r\nX-Sum: 1\r\nY: 2\r\n\r\nNEXT", 100, 0, false, "hello", "NEXT"},
        {"empty body", "0\r\n\r\n", 100, 0, false, "", ""},
        {"data at the limit", "5\r\nhello\r\n5\r\nworld\r\n0\r\n\r\n", 10, 0, false, "helloworld", ""},
        {"data over the limit", "5\r\nhello\r\n6\r\nworld!\r\n0\r\n\r\n", 10, 413, false, "", ""},
        {"a huge size", "10000000000000000\r\n", 100, 413, false, "", ""},
        {"no size", "\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"size not hex", "5g\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"negative size", "-5\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"0x prefix", "0x5\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"blank before the size", " 5\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"data longer than its size", "5\r\nhello!\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"bare CR after the data", "5\r\nhello\r\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"bare CR in the size line", "5\r;x\r\nhello\r\n0\r\n\r\n", 100, 400, false, "", ""},
        {"invalid trailer", "0\r\nX : 1\r\n\r\n", 100, 400, false, "", ""},
        {"body cut short", "5\r\nhel", 100, 0, true, "", ""},
        {"no last chunk", "5\r\nhello\r\n", 100, 0, true, "", ""},
        {"trailers never end", "0\r\nX: 1\r\n", 100, 0, true, "", ""},
    };
    for (const auto& c : cases) {
        platform::StringLineSource source(c.bytes);
        std::string body;
        const THttpReadResult result = ReadChunkedBody(source, 1000, c.limit, body);
        EXPECT_EQ(result.refusal, c.refusal) << c.name;
        EXPECT_EQ(result.ended, c.ended) << c.name;
        // After a refusal or an early end the body may hold a part of the data, so it is not
        // compared.
        if (!result.Complete()) continue;
        EXPECT_EQ(body, c.body) << c.name;
        // "NEXT" stands for the following message on the same connection; reading even one byte
        // too many would damage it.
        EXPECT_EQ(source.Rest(), c.rest) << c.name;
    }
}

}  // namespace
