// The request reader and the header list over arbitrary bytes, read the way a
// connection reads them: request after request until one is not complete.
// A complete request is framed as its head says (a Content-Length body has
// exactly that many bytes), carries no byte a head may not hold, and reads
// back the same when it is written out again in a plain form.

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ByteSink.h"
#include "platform/LineSource.h"
#include "server/net/HttpRequestReader.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using Outcome = THttpRequestReader::Outcome;

constexpr int MaxRequestsPerInput = 8;

bool IsRefusal(int status) {
    switch (status) {
    case 400:
    case 413:
    case 414:
    case 431:
    case 501:
    case 505: return true;
    default: return false;
    }
}

void CheckHeaderList(const THeaderList& headers) {
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        // Folded lines keep their CR LF; any other CR or a NUL was refused.
        std::string unfolded;
        for (std::size_t k = 0; k < line.size(); ++k) {
            if (line.compare(k, 2, "\r\n") == 0) {
                ++k;
                continue;
            }
            unfolded += line[k];
        }
        FUZZ_CHECK(!HasForbiddenHeadByte(unfolded));
        const std::size_t colon = line.find(':');
        FUZZ_CHECK(colon != std::string::npos && colon > 0);
        // The first line of a name is the one its look-up finds.
        const int found = headers.IndexOfHeader(std::string_view(line).substr(0, colon));
        FUZZ_CHECK(found >= 0 && found <= i);
    }
    FUZZ_CHECK(MaskedHeaderText(headers).size() >= static_cast<std::size_t>(headers.Count()) * 2);
}

// Removing a header leaves no line of it; setting one makes it the value.
void CheckHeaderEdits(const THeaderList& original) {
    if (original.Count() == 0) return;
    THeaderList headers = original;
    const std::string& first = headers[0];
    const std::string name = first.substr(0, first.find(':'));
    headers.RemoveHeader(name);
    FUZZ_CHECK(headers.IndexOfHeader(name) < 0);
    headers.SetHeader(name, "fuzz value");
    FUZZ_CHECK(headers.GetHeader(name) == "fuzz value");
}

// The request in a plain form: its head without framing headers, then a
// Content-Length body.
std::string PlainForm(const THttpRequest& request) {
    std::string bytes = request.Method + " " + request.URL + " " + request.Protocol + "\r\n";
    for (int i = 0; i < request.Headers.Count(); ++i) {
        const std::string& line = request.Headers[i];
        const std::string name = line.substr(0, line.find(':'));
        if (SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding") || SameText(name, "Expect"))
            continue;
        bytes += line + "\r\n";
    }
    if (!request.Content.empty()) bytes += "Content-Length: " + std::to_string(request.Content.size()) + "\r\n";
    return bytes + "\r\n" + request.Content;
}

void CheckReadsBackTheSame(const THttpRequest& request) {
    platform::StringLineSource source(PlainForm(request));
    platform::StringSink sink;
    THttpRequestReader reader(source, sink, 1000);
    THttpRequest again, response;
    FUZZ_CHECK(reader.ReadNext(again, response) == Outcome::Ready);
    FUZZ_CHECK(again.Method == request.Method);
    FUZZ_CHECK(again.URL == request.URL);
    FUZZ_CHECK(again.Protocol == request.Protocol);
    FUZZ_CHECK(again.Content == request.Content);
    FUZZ_CHECK(again.Params == request.Params);
    FUZZ_CHECK(source.Rest().empty());
}

void CheckReady(const THttpRequest& request, const THttpRequest& response) {
    FUZZ_CHECK(!request.Method.empty() && !request.URL.empty());
    FUZZ_CHECK(ParseHttpVersion(request.Protocol) != THttpVersion::Unsupported);
    FUZZ_CHECK(response.StatusCode == 404);
    const std::string connection = response.Headers.GetHeader("Connection");
    FUZZ_CHECK(connection == "close" || connection == "keep-alive");
    const THttpBodyFraming framing =
        DecideBodyFraming(request.Headers, ParseHttpVersion(request.Protocol) == THttpVersion::Http11);
    FUZZ_CHECK(framing.refusal == 0);
    if (framing.kind == THttpBodyFraming::Kind::Length)
        FUZZ_CHECK(static_cast<std::int64_t>(request.Content.size()) == framing.length);
    else if (framing.kind == THttpBodyFraming::Kind::None)
        FUZZ_CHECK(request.Content.empty());
    FUZZ_CHECK(static_cast<std::int64_t>(request.Content.size()) <= HttpLimits::MaxBodyLength);
    CheckHeaderList(request.Headers);
    CheckHeaderEdits(request.Headers);
    CheckReadsBackTheSame(request);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    platform::StringLineSource source(std::string(reinterpret_cast<const char*>(data), size));
    platform::StringSink sink;
    THttpRequestReader reader(source, sink, 1000);
    for (int i = 0; i < MaxRequestsPerInput; ++i) {
        THttpRequest request, response;
        const Outcome outcome = reader.ReadNext(request, response);
        if (outcome == Outcome::Ended) break;
        if (outcome == Outcome::Refused) {
            FUZZ_CHECK(IsRefusal(response.StatusCode));
            FUZZ_CHECK(response.Headers.GetHeader("Connection") == "close");
            break;
        }
        CheckReady(request, response);
    }
    return 0;
}
