#include "server/net/HttpRequestReader.h"

#include "server/net/udebug.h"

bool IsHttp11OrLater(const std::string& protocol) {
    return protocol >= "HTTP/1.1" && StartsWithText(protocol, "HTTP");
}

bool ReadHeaders(platform::LineSource& source, THeaderList& headers, int timeoutMs, int* limitStatus,
                 std::string_view logFirst) {
    if (timeoutMs == 0) timeoutMs = 120000;
    auto fail = [&](int status) {
        if (limitStatus && status != 0) *limitStatus = status;
        if (!logFirst.empty()) LogLine(logFirst);
        return false;
    };
    int lines = 0;
    for (;;) {
        std::string line = source.RecvLine(timeoutMs, HttpRequestReader::MaxHeaderLineLength);
        if (line.empty()) break;
        if (++lines > HttpRequestReader::MaxHeaderLines) return fail(400);
        headers.Add(line);
    }
    if (source.LastError() != 0) return fail(source.LastError() == platform::ErrLineTooLong ? 400 : 0);
    const std::string message = "Request headers:\r\n" + MaskedHeaderText(headers);
    if (logFirst.empty())
        LogLine(message);
    else
        LogLines({logFirst, message});
    return true;
}

HttpRequestReader::Outcome HttpRequestReader::Read(const std::string& line, THttpRequest& request,
                                                   THttpRequest& response) {
    request.ParseRequestLine(line);
    // The request line is logged together with the header block that follows
    // it: one write for both while the server is busy.
    int limitStatus = 0;
    if (!ReadHeaders(source_, request.Headers, timeoutMs_, &limitStatus, "Command:\r\n" + line))
        return limitStatus != 0 ? Refuse(request, response, limitStatus) : Outcome::Ended;
    request.DecodeHeaders(true);
    if (!ChooseVersion(request, response)) return Outcome::Ended;

    // A body over the limit is refused before anyone asks for it.
    const std::int64_t length = BodyLength(request);
    if (length > MaxBodyLength) return Refuse(request, response, 413);
    if (!MeetExpectation(request, response)) return Outcome::Ended;
    if (length > 0 && !ReadBody(request, length)) return Outcome::Ended;

    PrepareResponse(request, response);
    ParseForms(request);
    return Outcome::Ready;
}

HttpRequestReader::Outcome HttpRequestReader::Refuse(const THttpRequest& request, THttpRequest& response,
                                                     int statusCode) {
    if (response.Protocol.empty()) response.Protocol = IsHttp11OrLater(request.Protocol) ? "HTTP/1.1" : "HTTP/1.0";
    response.SetStatusCode(statusCode);
    response.Headers.SetHeader("Connection", "close");
    response.Headers.SetHeader("Server", ServerName);
    return Outcome::Refused;
}

bool HttpRequestReader::ChooseVersion(const THttpRequest& request, THttpRequest& response) {
    if (IsHttp11OrLater(request.Protocol)) {
        keepAliveDefault_ = true;
        response.Protocol = "HTTP/1.1";
        return true;
    }
    // Anything older than HTTP/1.0, or no HTTP at all, gets no answer.
    if (request.Protocol != "HTTP/1.0") return false;
    keepAliveDefault_ = false;
    response.Protocol = "HTTP/1.0";
    return true;
}

std::int64_t HttpRequestReader::BodyLength(const THttpRequest& request) {
    // A Content-Length that is no number means no body.
    std::int64_t length = 0;
    if (!TryStrToInt64(request.Headers.GetHeader("Content-Length"), length)) length = 0;
    return length;
}

bool HttpRequestReader::MeetExpectation(THttpRequest& request, THttpRequest& response) {
    // Only HTTP/1.1 knows expectations.
    if (!keepAliveDefault_ || request.Headers.IndexOfHeader("Expect") < 0) return true;
    bool bnContinue = SameText(request.Headers.GetHeader("Expect"), "100-continue");
    if (onExpect_) onExpect_(request, bnContinue);
    response.SetStatusCode(bnContinue ? 100 : 417);
    sink_.SendString(response.StatusLine() + "\r\n\r\n");
    return bnContinue;
}

bool HttpRequestReader::ReadBody(THttpRequest& request, std::int64_t length) {
    std::string body = source_.RecvExact(static_cast<std::size_t>(length), timeoutMs_);
    if (source_.LastError() != 0) return false;
    request.Content = std::move(body);
    request.ContentStream = std::make_unique<platform::StringStream>(request.Content);
    return true;
}

void HttpRequestReader::PrepareResponse(const THttpRequest& request, THttpRequest& response) const {
    response.SetStatusCode(404);
    const THeaderList& in = request.Headers;
    if (keepAliveDefault_)
        response.Headers.SetHeader("Connection", in.HasToken("Connection", "close") ? "close" : "keep-alive");
    else
        response.Headers.SetHeader("Connection", in.HasToken("Connection", "keep-alive") ? "keep-alive" : "close");
    response.Headers.SetHeader("Server", ServerName);
}

void HttpRequestReader::ParseForms(THttpRequest& request) {
    if (!SameText(request.Method, "POST")) return;
    const std::string type = request.MimeType();
    if (SameText(type, "multipart/form-data"))
        request.ParseForm();
    else if (SameText(type, "application/x-www-form-urlencoded"))
        request.ParseUrlEncodedForm();
}
