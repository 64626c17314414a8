#pragma once
// THttpRequestReader: reads one HTTP request (request line, headers, body)
// from a line source and prepares the response's frame: version, Connection,
// Server and the default status 404. The interim answer to an expectation
// goes to a byte sink. The framing rules it applies live in HttpFraming.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"
#include "platform/LineSource.h"
#include "server/net/HttpFraming.h"
#include "server/net/HttpRequest.h"

class THttpRequestReader {
public:
    // The value of the Server header of every response.
    static constexpr const char* ServerName = "ZevUzizUra/1.0";

    enum class Outcome {
        Ready,    // the request is complete: dispatch it
        Refused,  // malformed or over a limit: send the prepared refusal, then end
        Ended,    // end the connection without an answer
    };
    // Decides an "Expect" header: `bnContinue` comes in true for
    // "100-continue" and false for anything else.
    using ExpectHook = std::function<void(THttpRequest& request, bool& bnContinue)>;

    THttpRequestReader(platform::LineSource& source, platform::ByteSink& sink, int timeoutMs, ExpectHook onExpect = {})
        : source_(source), sink_(sink), timeoutMs_(timeoutMs), onExpect_(std::move(onExpect)) {}

    // The time the whole head may take (HttpLimits::HeadTimeoutMs by
    // default; negative: no limit beyond the one of each line). A head late
    // past it ends the connection without an answer.
    void SetHeadTimeout(int ms) { headTimeoutMs_ = ms; }

    // Reads the next request from the source, from its request line on. One
    // empty line before the request line is skipped; a longer request line
    // than MaxRequestLineLength is refused with 414. The head time starts
    // here, so the caller waits for the request's first byte beforehand.
    Outcome ReadNext(THttpRequest& request, THttpRequest& response);
    // Reads the request that `line` starts into `request` and prepares
    // `response`; the head time starts here.
    Outcome Read(const std::string& line, THttpRequest& request, THttpRequest& response);

    // The two halves of ReadNext, for a caller that holds each half in
    // memory before it reads it. ReadHead takes the request line and the
    // header lines, decides how the body is framed (Framing()) and meets an
    // expectation; ReadBody then takes that body from `body` and prepares the
    // response.
    Outcome ReadHead(platform::LineSource& head, THttpRequest& request, THttpRequest& response);
    Outcome ReadBody(platform::LineSource& body, THttpRequest& request, THttpRequest& response);
    const THttpBodyFraming& Framing() const { return framing_; }

private:
    Outcome ReadWithin(platform::LineSource& head, const std::string& line, THttpRequest& request,
                       THttpRequest& response);
    Outcome ReadHeadAfter(platform::LineSource& head, const std::string& line, THttpRequest& request,
                          THttpRequest& response);
    Outcome Refuse(const THttpRequest& request, THttpRequest& response, int statusCode);
    Outcome Conclude(const THttpReadResult& result, const THttpRequest& request, THttpRequest& response);
    static int RequestLineFault(const std::string& line, const THttpRequest& request);
    void ChooseVersion(const THttpRequest& request, THttpRequest& response);
    bool MeetExpectation(THttpRequest& request, THttpRequest& response);
    THttpReadResult ReadBodyBytes(platform::LineSource& source, THttpRequest& request);
    void PrepareResponse(const THttpRequest& request, THttpRequest& response) const;
    static void ParseForms(THttpRequest& request);

    platform::LineSource& source_;
    platform::ByteSink& sink_;
    int timeoutMs_;
    int headTimeoutMs_ = HttpLimits::HeadTimeoutMs;
    ExpectHook onExpect_;
    bool keepAliveDefault_ = false;  // HTTP/1.1 and later keep the connection unless told otherwise
    THttpBodyFraming framing_;
};

// Reads header lines up to the empty line into `headers` (ReadFieldLines:
// its refusals and limits) and logs them (with secret values masked). A
// non-empty `logFirst` is a log message that goes out in the same write
// before the header message, or alone when reading fails.
THttpReadResult ReadHeaders(platform::LineSource& source, THeaderList& headers, int timeoutMs,
                            std::string_view logFirst = {});
