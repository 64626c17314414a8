// The rules of conditional and partial requests, without any I/O: tables of
// request headers against a response of 1000 bytes (or one of unknown size)
// with a date and an entity tag.

#include "server/net/HttpConditions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Runs the rules for conditional and partial requests on a request and a response held in memory,
// then compares status, headers, body size and range. Most cases are table rows: Check() passes a
// row's request lines to Apply(), which prepares the response, runs the rules and returns the
// outcome. Cases that need other response headers build both messages themselves. The three dates
// lie one day apart, so a client's date can fall before, on or after the response's own.
constexpr const char* LastModified = "Sun, 06 Nov 1994 08:49:37 GMT";
constexpr const char* Earlier = "Sat, 05 Nov 1994 08:49:37 GMT";
constexpr const char* Later = "Mon, 07 Nov 1994 08:49:37 GMT";

// size is what the rules report as the body, which can differ from the header: the 412 rows expect
// Content-Length "0" but still a size of 1000, while the 416 rows have 0 in both.
struct Case {
    std::vector<std::string> request;  // header lines
    int status;                        // after the rules
    std::string contentLength;         // the header after the rules ("-": none)
    std::string contentRange;          // the header after the rules
    std::int64_t size;                 // of the body to send
    std::int64_t start = 0;            // of the range, when there is one
};

// Holds copies, because the request, the response and the rules end with Apply(). range is empty
// unless a part is to be sent.
struct Outcome {
    int status;
    std::string contentLength, contentRange;
    THttpBodySize body;
    std::optional<THttpRange> range;
};

// The response gets its status, tag, date and length before the rules are built, since the request
// is judged against them. Content-Length is set only for a known size, so a row with "-" also
// shows that the rules added none.
Outcome Apply(const std::vector<std::string>& requestLines, THttpBodySize size, int status = 200,
              bool withDate = true) {
    THttpRequest request;
    for (const auto& line : requestLines) request.Headers.Add(line);
    THttpRequest response;
    response.SetStatusCode(status);
    response.SetETag("\"v1\"");
    if (withDate) response.Headers.SetHeader("Last-Modified", LastModified);
    if (size.known) response.Headers.SetHeader("Content-Length", std::to_string(size.size));
    THttpConditions rules(request, response, size);
    rules.Apply();
    const THeaderList& out = response.Headers;
    // GetHeader() gives "" for a missing header, so the index is asked first and "-" stands for
    // "not there".
    return {response.StatusCode, out.IndexOfHeader("Content-Length") >= 0 ? out.GetHeader("Content-Length") : "-",
            out.GetHeader("Content-Range"), rules.Body(), rules.Range()};
}

void Check(const Case& c, const THttpBodySize& size, bool withDate = true) {
    // The request lines joined together name the failing row in the messages.
    std::string name;
    for (const auto& line : c.request) name += line + "; ";
    const Outcome o = Apply(c.request, size, 200, withDate);
    EXPECT_EQ(o.status, c.status) << name;
    EXPECT_EQ(o.contentLength, c.contentLength) << name;
    EXPECT_EQ(o.contentRange, c.contentRange) << name;
    EXPECT_EQ(o.body.size, c.size) << name;
    // A range must come out exactly when the status is 206, so a range left over beside another
    // status fails here.
    EXPECT_EQ(o.range.has_value(), c.status == 206) << name;
    if (o.range) {
        EXPECT_EQ(o.range->start, c.start) << name;
        EXPECT_EQ(o.range->count, c.size) << name;
    }
}

const THttpBodySize Known{1000, true};

TEST(HttpConditions, Dates) {
    // These are strings and not char pointers so that "+" with the date constants joins text.
    const std::string ims = "If-Modified-Since: ", ius = "If-Unmodified-Since: ";
    const Case cases[] = {
        {{}, 200, "1000", "", 1000},
        {{ims + LastModified}, 304, "1000", "", 1000},
        {{ims + Later}, 304, "1000", "", 1000},
        {{ims + Earlier}, 200, "1000", "", 1000},
        {{ius + Earlier}, 412, "0", "", 1000},
        {{ius + LastModified}, 200, "1000", "", 1000},
        {{ius + "someday"}, 200, "1000", "", 1000},
        // If-Unmodified-Since counts only without a valid If-Modified-Since.
        {{ims + Earlier, ius + Earlier}, 200, "1000", "", 1000},
        {{ims + "someday", ius + Earlier}, 412, "0", "", 1000},
        // A 304 is no success: the range is not looked at.
        {{ims + LastModified, "Range: bytes=0-9"}, 304, "1000", "", 1000},
    };
    // The response is dated 6 Nov. A copy of 6 or 7 Nov is current and gives 304, which keeps the
    // Content-Length; one of 5 Nov gets the full 200. If-Unmodified-Since fails only when the
    // response is newer than its date. An unreadable date such as "someday" counts as no header.
    for (const auto& c : cases) Check(c, Known);
}

TEST(HttpConditions, DatesOfAResponseWithoutDate) {
    // Without a date nothing is newer than the client's copy, and nothing
    // fails an If-Unmodified-Since.
    Check({{std::string("If-Modified-Since: ") + Earlier}, 304, "1000", "", 1000}, Known, false);
    Check({{std::string("If-Unmodified-Since: ") + Earlier}, 200, "1000", "", 1000}, Known, false);
}

TEST(HttpConditions, NotModifiedClosesForMozilla) {
    for (const auto& [agent, connection] : {std::pair{"Mozilla/5.0 (X11)", "close"}, std::pair{"curl/8", "keep"}}) {
        THttpRequest request;
        request.Headers.Add(std::string("If-Modified-Since: ") + LastModified);
        request.Headers.Add(std::string("User-Agent: ") + agent);
        THttpRequest response;
        response.SetStatusCode(200);
        response.Headers.SetHeader("Connection", "keep");
        response.Headers.SetHeader("Last-Modified", LastModified);
        // A temporary is enough here, because the result is read from the response, which the
        // rules change in place.
        THttpConditions(request, response, Known).Apply();
        EXPECT_EQ(response.StatusCode, 304);
        EXPECT_EQ(response.Headers.GetHeader("Connection"), connection) << agent;
    }
}

TEST(HttpConditions, Ranges) {
    const Case cases[] = {
        {{"Range: bytes=0-4"}, 206, "5", "bytes 0-4/1000", 5, 0},
        {{"Range: bytes=10-19"}, 206, "10", "bytes 10-19/1000", 10, 10},
        {{"Range: bytes=990-"}, 206, "10", "bytes 990-999/1000", 10, 990},
        {{"Range: bytes=-5"}, 206, "5", "bytes 995-999/1000", 5, 995},
        {{"Range: bytes=-5000"}, 206, "1000", "bytes 0-999/1000", 1000, 0},
        {{"Range: bytes=5-2000"}, 206, "995", "bytes 5-999/1000", 995, 5},
        {{"Range: Bytes = 1 - 2"}, 206, "2", "bytes 1-2/1000", 2, 1},
        {{"Range: bytes=999-999"}, 206, "1", "bytes 999-999/1000", 1, 999},
        {{"Range: bytes=0-9223372036854775807"}, 206, "1000", "bytes 0-999/1000", 1000, 0},
        {{"Range: bytes=1000-"}, 416, "0", "*/1000", 0},
        {{"Range: bytes=1000-1005"}, 416, "0", "*/1000", 0},
        {{"Range: bytes=5-4"}, 416, "0", "*/1000", 0},
        {{"Range: bytes=-0"}, 416, "0", "*/1000", 0},
        // Ranges the parser rejects are ignored: the whole body.
        {{"Range: bytes=0-1,5-6"}, 200, "1000", "", 1000},
        {{"Range: items=0-4"}, 200, "1000", "", 1000},
        {{"Range: bytes=-"}, 200, "1000", "", 1000},
        {{"Range: bytes 5"}, 200, "1000", "", 1000},
        {{"Range: bytes=a-4"}, 200, "1000", "", 1000},
    };
    // Both ends of a range are included, so 10-19 is 10 bytes. "-5" means the last five, from 1000
    // - 5 = 995, and a suffix longer than the body means all of it. An end past the body is cut to
    // 999. A start at or past 1000, an end before the start and a suffix of 0 leave no byte to
    // send and give 416.
    for (const auto& c : cases) Check(c, Known);
}

TEST(HttpConditions, RangesOfABodyOfUnknownSize) {
    // The -1 is no size; known tells the rules not to use it. It comes back as the body size
    // whenever the whole body is sent.
    const THttpBodySize unknown{-1, false};
    const Case cases[] = {
        {{"Range: bytes=2-5"}, 206, "-", "bytes 2-5/*", 4, 2},
        {{"Range: bytes=-5"}, 200, "-", "", -1},                     // a suffix needs the size
        {{"Range: bytes=5-"}, 200, "-", "", -1},                     // so does an open end
        {{"Range: bytes=5-4"}, 416, "0", "", 0},                     // no Content-Range without a size
        {{"Range: bytes=0-9223372036854775807"}, 200, "-", "", -1},  // 2^63 bytes: not a count
        {{"Range: bytes=1-9223372036854775807"}, 206, "-", "bytes 1-9223372036854775807/*", 9223372036854775807, 1},
        {{"Range: bytes=5-9223372036854775807"}, 206, "-", "bytes 5-9223372036854775807/*", 9223372036854775803, 5},
    };
    // Without a size a range needs both ends, and the total is written as "*". The count is end -
    // start + 1: 2-5 gives 4. From 1 to 9223372036854775807 the count is just the largest 64-bit
    // signed value; from 0 it would be one more, so that range is ignored.
    for (const auto& c : cases) Check(c, unknown);
}

TEST(HttpConditions, IfRange) {
    const std::string range = "Range: bytes=0-4";
    const Case cases[] = {
        {{range, "If-Range: \"v1\""}, 206, "5", "bytes 0-4/1000", 5},
        {{range, "If-Range: \"v2\""}, 200, "1000", "", 1000},
        {{range, "If-Range: W/\"v1\""}, 200, "1000", "", 1000},  // a weak tag never matches
        {{range, std::string("If-Range: ") + LastModified}, 206, "5", "bytes 0-4/1000", 5},
        {{range, std::string("If-Range: ") + Later}, 206, "5", "bytes 0-4/1000", 5},
        {{range, std::string("If-Range: ") + Earlier}, 200, "1000", "", 1000},
        {{range, "If-Range: someday"}, 200, "1000", "", 1000},
        {{"If-Range: \"v1\""}, 200, "1000", "", 1000},
    };
    // If-Range only decides whether Range counts. When it does not hold, the whole body goes out
    // with 200 and not an error. A date holds when the response is not newer than it, so the later
    // date passes too. Without a Range header it changes nothing.
    for (const auto& c : cases) Check(c, Known);
}

TEST(HttpConditions, EntityTags) {
    const Case cases[] = {
        {{"If-Match: \"v1\""}, 200, "1000", "", 1000},
        {{"If-Match: \"v0\", \"v1\""}, 200, "1000", "", 1000},
        {{"If-Match: *"}, 200, "1000", "", 1000},
        {{"If-Match: \"v2\""}, 412, "0", "", 1000},
        {{"If-Match: v1"}, 412, "0", "", 1000},
        {{"If-None-Match: \"v1\""}, 412, "0", "", 1000},
        {{"If-None-Match: \"v2\", \"v1\""}, 412, "0", "", 1000},
        {{"If-None-Match: *"}, 412, "0", "", 1000},
        {{"If-None-Match: \"v2\""}, 200, "1000", "", 1000},
    };
    // Tags are compared with their quotes, so a bare v1 does not match "v1". One match in a list
    // is enough.
    for (const auto& c : cases) Check(c, Known);
    // A satisfied range can still fail a precondition, which sends nothing.
    const Outcome o = Apply({"Range: bytes=0-4", "If-Match: \"v2\""}, Known);
    EXPECT_EQ(o.status, 412);
    EXPECT_EQ(o.contentLength, "0");
    // ... and announces no part: the range is dropped with its Content-Range.
    for (const char* tag : {"If-Match: \"v2\"", "If-None-Match: *"}) {
        // On its own this range gives 206 with "bytes 995-999/1000", so an empty header and no
        // range show that the failed tag check took both back.
        const Outcome refused = Apply({"Range: bytes=-5", tag}, Known);
        EXPECT_EQ(refused.status, 412) << tag;
        EXPECT_EQ(refused.contentRange, "") << tag;
        EXPECT_FALSE(refused.range) << tag;
    }
    // "*" needs a tag to match.
    THttpRequest request;
    // Built by hand because Apply() gives each response a tag.
    request.Headers.Add("If-Match: *");
    THttpRequest response;
    response.SetStatusCode(200);
    THttpConditions(request, response, Known).Apply();
    EXPECT_EQ(response.StatusCode, 412);
}

TEST(HttpConditions, OnlySuccessIsChecked) {
    // Other answers pass unchanged, but a refusal never announces a body.
    const std::vector<std::string> all = {std::string("If-Unmodified-Since: ") + Earlier, "Range: bytes=0-4",
                                          "If-Match: \"v2\""};
    // Each of these request headers would change a 200, so the untouched status and length show
    // that the rules were not applied.
    for (int status : {301, 404, 500}) {
        const Outcome o = Apply(all, Known, status);
        EXPECT_EQ(o.status, status);
        EXPECT_EQ(o.contentLength, "1000");
        EXPECT_FALSE(o.range);
    }
    for (int status : {412, 416}) {
        THttpRequest request;
        THttpRequest response;
        response.SetStatusCode(status);
        response.Headers.SetHeader("Transfer-Encoding", "chunked");
        THttpConditions(request, response, {-1, false}).Apply();
        // The whole text is compared to show that Transfer-Encoding is gone: a refusal without a
        // body must not announce chunks, even when the status was set before the rules ran.
        EXPECT_EQ(response.Headers.Text(), "Content-Length: 0\r\n") << status;
    }
}

}  // namespace
