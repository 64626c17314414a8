#pragma once
// HttpRequestReader: reads the rest of one HTTP request after its request
// line (headers, body) from a line source and prepares the response's frame:
// version, Connection, Server and the default status 404. The interim answer
// to an expectation goes to a byte sink.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"
#include "platform/LineSource.h"
#include "server/net/HttpRequest.h"

class HttpRequestReader {
public:
    // The value of the Server header of every response.
    static constexpr const char* ServerName = "ZevUzizUra/1.0";
    // Limits that keep the memory of one connection bounded.
    static constexpr int MaxHeaderLines = 100;
    static constexpr std::size_t MaxHeaderLineLength = 65536;
    static constexpr std::int64_t MaxBodyLength = 16 * 1024 * 1024;

    enum class Outcome {
        Ready,    // the request is complete: dispatch it
        Refused,  // a limit was passed: send the prepared refusal, then end
        Ended,    // end the connection without an answer
    };
    // Decides an "Expect" header: `bnContinue` comes in true for
    // "100-continue" and false for anything else.
    using ExpectHook = std::function<void(THttpRequest& request, bool& bnContinue)>;

    HttpRequestReader(platform::LineSource& source, platform::ByteSink& sink, int timeoutMs, ExpectHook onExpect = {})
        : source_(source), sink_(sink), timeoutMs_(timeoutMs), onExpect_(std::move(onExpect)) {}

    // Reads the request that `line` starts into `request` and prepares
    // `response`.
    Outcome Read(const std::string& line, THttpRequest& request, THttpRequest& response);

private:
    Outcome Refuse(const THttpRequest& request, THttpRequest& response, int statusCode);
    bool ChooseVersion(const THttpRequest& request, THttpRequest& response);
    static std::int64_t BodyLength(const THttpRequest& request);
    bool MeetExpectation(THttpRequest& request, THttpRequest& response);
    bool ReadBody(THttpRequest& request, std::int64_t length);
    void PrepareResponse(const THttpRequest& request, THttpRequest& response) const;
    static void ParseForms(THttpRequest& request);

    platform::LineSource& source_;
    platform::ByteSink& sink_;
    int timeoutMs_;
    ExpectHook onExpect_;
    bool keepAliveDefault_ = false;  // HTTP/1.1 and later keep the connection unless told otherwise
};

// Reads header lines up to the empty line into `headers` and logs them (with
// secret values masked). False on time-out or read error; `limitStatus`
// (when given) is set to an HTTP status when a limit on the count or length
// of lines was passed. A non-empty `logFirst` is a log message that goes out
// in the same write before the header message, or alone when reading fails.
bool ReadHeaders(platform::LineSource& source, THeaderList& headers, int timeoutMs, int* limitStatus = nullptr,
                 std::string_view logFirst = {});

// HTTP/1.1 or a later HTTP version.
bool IsHttp11OrLater(const std::string& protocol);
