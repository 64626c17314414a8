/*
 * Drives the HTTP pipeline as a connection loop would, but with strings in place of a socket:
 * bytes go in through Received, Advance says what to do next, and the answers collect in one
 * string. MakePipeline supplies an echoing handler, RunDry obeys the pipeline until it wants more
 * input or a close, and Converse plays one whole connection and strips the Date lines so that two
 * runs can be compared. The table of cases is replayed with its bytes cut in different places, and
 * each replay must give the output of the uncut run. The remaining tests call the pipeline step by
 * step to check order, interim answers and back-pressure.
 */
#include "server/net/HttpPipeline.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Next = THttpPipeline::Next;

// Answers with the method, the form's items and the body it read.
void Echo(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    std::string params;
    // The bar after each item keeps item borders visible, so a form split in another way changes
    // the answer's bytes. A POST to /echo with the body abc and no items answers "POST
    // /echo\n\nabc", with the empty items line in between.
    for (const std::string& item : request->Params) params += item + "|";
    response->SetStatusCode(200);
    response->Content = request->Method + " " + request->URL + "\n" + params + "\n" + request->Content;
}

THttpPipeline MakePipeline(bool aside = false) {
    THttpPipeline::Hooks hooks;
    // The flag is captured by value because the hook moves into the returned pipeline and outlives
    // this call's parameter.
    hooks.mayWait = [aside](const THttpRequest&) { return aside; };
    hooks.handle = Echo;
    return THttpPipeline(std::move(hooks), "192.0.2.1");
}

// Runs the pipeline until it needs what is not there, answering a request
// taken aside at once; true when it asked to close.
bool RunDry(THttpPipeline& pipeline, std::string& out) {
    for (;;) {
        switch (pipeline.Advance()) {
        case Next::Send: {
            // Output gives a view and not a copy, so its bytes are appended before Sent tells the
            // pipeline that they are gone. The full size is reported each time, so a partial write
            // does not occur in this loop.
            const std::string_view bytes = pipeline.Output();
            out.append(bytes);
            pipeline.Sent(bytes.size());
            break;
        }
        case Next::RunAside: {
            THttpPipeline::Aside aside = pipeline.TakeAside();
            // The same Echo answers here as in the handle hook, so a request taken aside must
            // produce the same bytes as one handled in place.
            Echo(aside.request, aside.response);
            pipeline.Answer(std::move(aside), false);
            break;
        }
        case Next::Read: return false;
        case Next::Close: return true;
        // Echo attaches no stream to its response, and a request taken aside is answered before
        // the next Advance. None of these three steps should come up, and returning true keeps a
        // failing test from looping forever.
        case Next::SendFile:
        case Next::Paused:
        case Next::Waiting: ADD_FAILURE() << "not used here"; return true;
        }
    }
}

// The bytes out for the input fed in the given pieces, then the peer's end;
// the Date lines are dropped, since the clock moves on.
std::string Converse(const std::vector<std::string>& pieces, bool aside = false) {
    // Each conversation gets its own pipeline, so nothing carries over from one cut of the input
    // to the next.
    THttpPipeline pipeline = MakePipeline(aside);
    std::string out;
    bool closed = false;
    for (const std::string& piece : pieces) {
        // Once the pipeline has asked to close, later pieces are withheld, as they would be on a
        // closed connection. The end of input is then not reported either.
        if (closed) break;
        pipeline.Received(piece);
        closed = RunDry(pipeline, out);
    }
    if (!closed) {
        pipeline.ReceivedEnd();
        RunDry(pipeline, out);
    }
    std::string kept;
    for (std::size_t at = 0; at < out.size();) {
        // The output is walked in pieces that end with CR LF, or at the end of the text for the
        // last one. Each piece is kept with its line end, so apart from the dropped Date lines the
        // result is byte for byte what was sent. Echo separates its own lines with a bare LF, so
        // an echoed body is not cut there.
        std::size_t end = out.find("\r\n", at);
        end = end == std::string::npos ? out.size() : end + 2;
        if (out.compare(at, 6, "Date: ") != 0) kept.append(out, at, end - at);
        at = end;
    }
    return kept;
}

// Post and Chunked stop before the empty line that ends the head, so a case can append more
// headers and must then add the final CR LF itself. Next1 is a complete request, which gives the
// pipeline something to read after the case's own bytes.
const std::string Post = "POST /echo HTTP/1.1\r\n";
const std::string Chunked = Post + "Transfer-Encoding: chunked\r\n";
const std::string Next1 = "GET /next HTTP/1.1\r\n\r\n";

// The firstStatus text is compared with the start of the whole output. An empty one means that
// nothing at all may be sent, as when the peer leaves in the middle of a head or body.
struct Case {
    const char* name;
    std::string bytes;
    std::string firstStatus;
};

const std::vector<Case>& Cases() {
    // Built once, since several entries are about 70,000 bytes long. The chunk size 1000001 is
    // hexadecimal and equals 16777217, the number used in the case with a length, so both ways of
    // framing are tried with the same oversized body.
    static const std::vector<Case> cases = {
        {"two pipelined GETs", "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK"},
        {"LF alone ends lines", "GET /a HTTP/1.1\nHost: x\n\n" + Next1, "HTTP/1.1 200 OK"},
        {"a body by length", Post + "Content-Length: 5\r\n\r\nhello" + Next1, "HTTP/1.1 200 OK"},
        {"an empty line before the next request", Post + "Content-Length: 2\r\n\r\nab\r\n" + Next1, "HTTP/1.1 200 OK"},
        {"chunked body", Chunked + "\r\n5\r\nhello\r\n6\r\n world\r\n0\r\n\r\n" + Next1, "HTTP/1.1 200 OK"},
        {"chunked, extensions and trailers", Chunked + "\r\n5;n=v\r\nhello\r\n0\r\nX-Sum: 5\r\n\r\n" + Next1,
         "HTTP/1.1 200 OK"},
        {"chunked form",
         Chunked + "Content-Type: application/x-www-form-urlencoded\r\n\r\n3\r\na=1\r\n0\r\n\r\n" + Next1,
         "HTTP/1.1 200 OK"},
        {"HTTP/1.0 closes after its answer", "GET /a HTTP/1.0\r\n\r\n" + Next1, "HTTP/1.0 200 OK"},
        {"a close asked for", "GET /a HTTP/1.1\r\nConnection: close\r\n\r\n" + Next1, "HTTP/1.1 200 OK"},
        {"chunked and a length", Chunked + "Content-Length: 3\r\n\r\n0\r\n\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"two lengths", Post + "Content-Length: 0\r\nContent-Length: 24\r\n\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"bare CR in a header", Post + "X: 1\rContent-Length: 24\r\n\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"two empty lines first", "\r\n\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"chunk longer than its size", Chunked + "\r\n2\r\nabc\r\n0\r\n\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"chunk size not hex", Chunked + "\r\nz\r\n" + Next1, "HTTP/1.1 400 Bad Request"},
        {"another coding", Post + "Transfer-Encoding: gzip\r\n\r\n" + Next1, "HTTP/1.1 501 Not Implemented"},
        {"chunks over the limit", Chunked + "\r\n1000001\r\n", "HTTP/1.1 413 Request Entity Too Large"},
        {"a length over the limit", Post + "Content-Length: 16777217\r\n\r\n", "HTTP/1.1 413 Request Entity Too Large"},
        {"unsupported version", "GET / HTTP/2.0\r\n\r\n", "HTTP/1.1 505 HTTP Version Not Supported"},
        {"request line too long", "GET /" + std::string(70000, 'a'), "HTTP/1.1 414 Request-URI Too Long"},
        {"header line too long", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a'),
         "HTTP/1.1 431 Request Header Fields Too Large"},
        // Lines over the limit that have ended are refused at once, without
        // waiting for the rest of the head or body.
        {"ended request line too long", "GET /" + std::string(70000, 'a') + " HTTP/1.1\r\n",
         "HTTP/1.1 414 Request-URI Too Long"},
        {"ended header line too long", "GET / HTTP/1.1\r\nX: " + std::string(70000, 'a') + "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"chunk size line too long", Chunked + "\r\n1;" + std::string(70000, 'e'), "HTTP/1.1 400 Bad Request"},
        {"ended chunk size line too long", Chunked + "\r\n1;" + std::string(70000, 'e') + "\r\nx\r\n",
         "HTTP/1.1 400 Bad Request"},
        {"too many header lines",
         "GET / HTTP/1.1\r\n" +
             [] {
                 std::string lines;
                 // X-0 to X-100 make 101 short lines, so it is their number and not the length of
                 // one of them that brings the 431.
                 for (int i = 0; i < 101; ++i) lines += "X-" + std::to_string(i) + ": 1\r\n";
                 return lines;
             }() +
             "\r\n",
         "HTTP/1.1 431 Request Header Fields Too Large"},
        {"the peer ends inside a head", "GET /a HTTP/1.1\r\nHost", ""},
        {"the peer ends inside a body", Post + "Content-Length: 5\r\n\r\nhel", ""},
    };
    return cases;
}

TEST(HttpPipeline, EveryCaseAnswersTheSameHoweverItsBytesArrive) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const std::string whole = Converse({c.bytes});
        EXPECT_EQ(whole.substr(0, c.firstStatus.size()), c.firstStatus);
        // With an empty firstStatus the comparison above sets "" against "" and passes for any
        // output, so silence has to be checked on its own.
        if (c.firstStatus.empty()) {
            EXPECT_EQ(whole, "");
        }
        EXPECT_EQ(Converse({c.bytes}, true), whole) << "answered aside";
        // Split once at every boundary (the long cases at a sample of them)...
        const std::size_t step = c.bytes.size() > 2000 ? 997 : 1;
        // Cuts run from 1 to size - 1, so neither piece is empty. A case of 70,000 bytes is cut at
        // 1, 998, 1995 and so on, about 70 conversations instead of 70,000. ASSERT stops at the
        // first bad cut, which keeps one fault from being reported at every later cut too.
        for (std::size_t cut = 1; cut < c.bytes.size(); cut += step)
            ASSERT_EQ(Converse({c.bytes.substr(0, cut), c.bytes.substr(cut)}), whole) << "cut at " << cut;
        // ... and byte by byte.
        if (c.bytes.size() <= 2000) {
            std::vector<std::string> bytes;
            for (char ch : c.bytes) bytes.emplace_back(1, ch);
            EXPECT_EQ(Converse(bytes), whole) << "byte by byte";
        }
    }
}

TEST(HttpPipeline, PipelinedRequestsAreAnsweredInOrderAndKeptApart) {
    // The body abc runs straight into the next GET, so its Content-Length of 3 is the one thing
    // that separates them. One byte more or less would spoil the third request line.
    const std::string out =
        Converse({"GET /1 HTTP/1.1\r\n\r\n" + Post + "Content-Length: 3\r\n\r\nabcGET /3 HTTP/1.1\r\n\r\n"});
    const std::size_t first = out.find("GET /1\n"), second = out.find("POST /echo\n\nabc"),
                      third = out.find("GET /3\n");
    ASSERT_NE(first, std::string::npos);
    ASSERT_NE(second, std::string::npos);
    ASSERT_NE(third, std::string::npos);
    EXPECT_LT(first, second);
    EXPECT_LT(second, third);
}

TEST(HttpPipeline, AnExpectationIsMetBeforeTheBodyIsAwaited) {
    THttpPipeline pipeline = MakePipeline();
    std::string out;
    pipeline.Received(Post + "Expect: 100-continue\r\nContent-Length: 5\r\n\r\n");
    // False means that the pipeline wants to read: the interim answer went out although not one
    // byte of the body had arrived.
    EXPECT_FALSE(RunDry(pipeline, out));
    EXPECT_EQ(out, "HTTP/1.1 100 Continue\r\n\r\n");
    pipeline.Received("hello");
    EXPECT_FALSE(RunDry(pipeline, out));
    EXPECT_NE(out.find("HTTP/1.1 200 OK"), std::string::npos);
    // The empty line in front of the echo ties it to the end of the final head, since out still
    // holds the interim answer as well.
    EXPECT_NE(out.find("\r\n\r\nPOST /echo\n\nhello"), std::string::npos);
}

TEST(HttpPipeline, ThePeersEndAfterItsRequestsStillGetsThemAnswered) {
    // A client that sends its requests and shuts its sending side.
    THttpPipeline pipeline = MakePipeline();
    std::string out;
    pipeline.Received("GET /1 HTTP/1.1\r\n\r\nGET /2 HTTP/1.1\r\n\r\n");
    pipeline.ReceivedEnd();
    // True means that the close was asked for, and RunDry had collected both answers by then.
    EXPECT_TRUE(RunDry(pipeline, out));
    EXPECT_NE(out.find("GET /1\n"), std::string::npos);
    EXPECT_NE(out.find("GET /2\n"), std::string::npos);
}

TEST(HttpPipeline, ReadingWaitsWhileAnAnswerIsUnsent) {
    // However many requests are buffered, the next is not read (nor its
    // answer made) before the one before it has been sent.
    THttpPipeline pipeline = MakePipeline();
    std::string many;
    for (int i = 0; i < 1000; ++i) many += "GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n";
    pipeline.Received(many);
    ASSERT_EQ(pipeline.Advance(), Next::Send);
    const std::size_t first = pipeline.Output().size();
    // Sent was not called, so a second Advance must offer the same output again. If the next
    // answer had been made and appended, the size would have grown.
    EXPECT_EQ(pipeline.Advance(), Next::Send);
    EXPECT_EQ(pipeline.Output().size(), first);
    EXPECT_EQ(pipeline.CurrentPhase(), THttpPipeline::Phase::Answering);
}

}  // namespace
