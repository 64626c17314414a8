/*
 * Turns the bytes of a line source into a request in two stages, head and then body, and fills in
 * the response's frame on the way. Head lines come through a deadline wrapper around `source_`;
 * the body is read without that wrapper. The head stage leaves `keepAliveDefault_` and `framing_`
 * behind, and the body stage relies on both, so ReadBody may run only after ReadHead has returned
 * Ready. A refusal fills `response` but sends nothing; the interim answer to an expectation is
 * written to the sink directly.
 */
#include "server/net/HttpRequestReader.h"

#include "platform/Deadline.h"
#include "platform/DeadlineLineSource.h"
#include "server/net/udebug.h"

THttpReadResult ReadHeaders(platform::LineSource& source, THeaderList& headers, int timeoutMs,
                            std::string_view logFirst) {
    // Zero stands for two minutes here, not for an immediate timeout.
    if (timeoutMs == 0) timeoutMs = 120000;
    const THttpReadResult result = ReadFieldLines(source, headers, timeoutMs);
    if (!result.Complete()) {
        // The caller's message is logged even when the header lines fail, so the log still shows
        // which request line they belonged to.
        if (!logFirst.empty()) LogLine(logFirst);
        return result;
    }
    const std::string message = "Request headers:\r\n" + MaskedHeaderText(headers);
    if (logFirst.empty())
        LogLine(message);
    else
        LogLines({logFirst, message});
    return result;
}

THttpRequestReader::Outcome THttpRequestReader::ReadNext(THttpRequest& request, THttpRequest& response) {
    // One deadline spans all lines of the head, so a client that sends a line now and then cannot
    // stretch it. ReadBody gets the bare `source_`, because a long upload may well outlast the
    // head's time.
    platform::DeadlineLineSource head(source_, platform::DeadlineFor(headTimeoutMs_));
    const Outcome outcome = ReadHead(head, request, response);
    return outcome == Outcome::Ready ? ReadBody(source_, request, response) : outcome;
}

THttpRequestReader::Outcome THttpRequestReader::Read(const std::string& line, THttpRequest& request,
                                                     THttpRequest& response) {
    platform::DeadlineLineSource head(source_, platform::DeadlineFor(headTimeoutMs_));
    return ReadWithin(head, line, request, response);
}

THttpRequestReader::Outcome THttpRequestReader::ReadHead(platform::LineSource& head, THttpRequest& request,
                                                         THttpRequest& response) {
    std::string line = head.RecvLine(timeoutMs_, HttpLimits::MaxRequestLineLength);
    // A client may end a body with an extra CR LF: one empty line is no request.
    if (line.empty() && head.LastError() == 0) line = head.RecvLine(timeoutMs_, HttpLimits::MaxRequestLineLength);
    // This test has to come before the general one: a line that is too long also sets an error,
    // and the client would get no 414.
    if (head.LastError() == platform::ErrLineTooLong) return Refuse(request, response, 414);
    if (head.LastError() != 0) return Outcome::Ended;
    // Only a second empty line gets here: CR LF, CR LF and then a valid request line is answered
    // with 400.
    if (line.empty()) return Refuse(request, response, 400);
    return ReadHeadAfter(head, line, request, response);
}

THttpRequestReader::Outcome THttpRequestReader::ReadWithin(platform::LineSource& head, const std::string& line,
                                                           THttpRequest& request, THttpRequest& response) {
    const Outcome outcome = ReadHeadAfter(head, line, request, response);
    return outcome == Outcome::Ready ? ReadBody(source_, request, response) : outcome;
}

THttpRequestReader::Outcome THttpRequestReader::ReadHeadAfter(platform::LineSource& head, const std::string& line,
                                                              THttpRequest& request, THttpRequest& response) {
    // Parsed before the header lines are read, because a refusal of those lines already looks at
    // `request.Protocol` to pick the response's version.
    request.ParseRequestLine(line);
    // The request line is logged together with the header block that follows
    // it: one write for both while the server is busy.
    const THttpReadResult headers = ReadHeaders(head, request.Headers, timeoutMs_, "Command:\r\n" + line);
    if (!headers.Complete()) return Conclude(headers, request, response);
    // Judged only after the header lines were read and logged. When both the request line and the
    // headers are bad, the headers' outcome wins.
    if (const int fault = RequestLineFault(line, request)) return Refuse(request, response, fault);
    request.DecodeHeaders(true);
    // Has to precede the framing decision and MeetExpectation, which both use the
    // `keepAliveDefault_` set here.
    ChooseVersion(request, response);

    // A body over the limit is refused before anyone asks for it.
    framing_ = DecideBodyFraming(request.Headers, keepAliveDefault_);
    if (framing_.refusal != 0) return Refuse(request, response, framing_.refusal);
    // This covers a length announced in the head. A chunked body is held to the same limit in
    // ReadBodyBytes, while it is being read.
    if (framing_.length > HttpLimits::MaxBodyLength) return Refuse(request, response, 413);
    // Comes last, so that a client is told to go on only after the head has passed every other
    // check.
    if (!MeetExpectation(request, response)) return Outcome::Ended;
    return Outcome::Ready;
}

THttpRequestReader::Outcome THttpRequestReader::ReadBody(platform::LineSource& body, THttpRequest& request,
                                                         THttpRequest& response) {
    const THttpReadResult result = ReadBodyBytes(body, request);
    if (!result.Complete()) return Conclude(result, request, response);
    // Runs after the body is in, and its 404 replaces the 100 that MeetExpectation may have left
    // in `response`.
    PrepareResponse(request, response);
    ParseForms(request);
    return Outcome::Ready;
}

// Can run before ChooseVersion, so it works out the version itself: anything but HTTP/1.0 is
// answered as HTTP/1.1. The connection has to close because the rest of the request may still be
// unread and would be taken for the next request line.
THttpRequestReader::Outcome THttpRequestReader::Refuse(const THttpRequest& request, THttpRequest& response,
                                                       int statusCode) {
    response.Protocol = ParseHttpVersion(request.Protocol) == THttpVersion::Http10 ? "HTTP/1.0" : "HTTP/1.1";
    response.SetStatusCode(statusCode);
    response.Headers.SetHeader("Connection", "close");
    response.Headers.SetHeader("Server", ServerName);
    return Outcome::Refused;
}

// Both callers pass only results that are not complete. `ended` is tested first, so it wins over a
// refusal code.
THttpRequestReader::Outcome THttpRequestReader::Conclude(const THttpReadResult& result, const THttpRequest& request,
                                                         THttpRequest& response) {
    if (result.ended) return Outcome::Ended;
    return result.refusal != 0 ? Refuse(request, response, result.refusal) : Outcome::Ready;
}

// Returns the status code to refuse with, or 0 for a usable line. An empty Protocol gives 400 and
// never reaches the version test, so 505 is left for a version that is present but unsupported.
int THttpRequestReader::RequestLineFault(const std::string& line, const THttpRequest& request) {
    if (HasForbiddenHeadByte(line) || request.Method.empty() || request.URL.empty() || request.Protocol.empty())
        return 400;
    return ParseHttpVersion(request.Protocol) == THttpVersion::Unsupported ? 505 : 0;
}

void THttpRequestReader::ChooseVersion(const THttpRequest& request, THttpRequest& response) {
    keepAliveDefault_ = ParseHttpVersion(request.Protocol) == THttpVersion::Http11;
    response.Protocol = keepAliveDefault_ ? "HTTP/1.1" : "HTTP/1.0";
}

bool THttpRequestReader::MeetExpectation(THttpRequest& request, THttpRequest& response) {
    // Only HTTP/1.1 knows expectations.
    if (!keepAliveDefault_ || request.Headers.IndexOfHeader("Expect") < 0) return true;
    bool bnContinue = SameText(request.Headers.GetHeader("Expect"), "100-continue");
    // The hook may turn the decision either way: reject a "100-continue", or accept an expectation
    // this code does not know.
    if (onExpect_) onExpect_(request, bnContinue);
    response.SetStatusCode(bnContinue ? 100 : 417);
    // The first CR LF ends the status line and the second ends an empty header block, so no header
    // of `response` goes out here. After a 417 the false result makes ReadHeadAfter return Ended,
    // and nothing more is sent.
    sink_.SendString(response.StatusLine() + "\r\n\r\n");
    return bnContinue;
}

THttpReadResult THttpRequestReader::ReadBodyBytes(platform::LineSource& source, THttpRequest& request) {
    std::string body;
    if (framing_.kind == THttpBodyFraming::Kind::Chunked) {
        const THttpReadResult result = ReadChunkedBody(source, timeoutMs_, HttpLimits::MaxBodyLength, body);
        if (!result.Complete()) return result;
    } else if (framing_.length > 0) {
        body = source.RecvExact(static_cast<std::size_t>(framing_.length), timeoutMs_);
        // A body cut short gets no answer; what did arrive is dropped with the local `body`.
        if (source.LastError() != 0) return THttpReadResult::End();
    } else {
        // Without a body, Content and ContentStream stay untouched. An empty chunked body differs:
        // it still gets a stream.
        return {};
    }
    request.Content = std::move(body);
    // Has to follow the move, since `body` no longer holds the data and the stream is built from
    // `request.Content`.
    request.ContentStream = std::make_unique<platform::StringStream>(request.Content);
    return {};
}

void THttpRequestReader::PrepareResponse(const THttpRequest& request, THttpRequest& response) const {
    response.SetStatusCode(404);
    const THeaderList& in = request.Headers;
    // The two versions mirror each other: without a Connection header, HTTP/1.1 gets "keep-alive"
    // and HTTP/1.0 gets "close". THttpResponseWriter::Prepare later reads this header to decide
    // whether the connection goes on.
    if (keepAliveDefault_)
        response.Headers.SetHeader("Connection", in.HasToken("Connection", "close") ? "close" : "keep-alive");
    else
        response.Headers.SetHeader("Connection", in.HasToken("Connection", "keep-alive") ? "keep-alive" : "close");
    response.Headers.SetHeader("Server", ServerName);
}

// Needs Content to be filled already. For methods other than POST a form body stays in Content
// unparsed.
void THttpRequestReader::ParseForms(THttpRequest& request) {
    if (!SameText(request.Method, "POST")) return;
    const std::string type = request.MimeType();
    if (SameText(type, "multipart/form-data"))
        request.ParseForm();
    else if (SameText(type, "application/x-www-form-urlencoded"))
        request.ParseUrlEncodedForm();
}
