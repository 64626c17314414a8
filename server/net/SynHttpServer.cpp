#include "server/net/SynHttpServer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "server/net/udebug.h"

namespace {

constexpr std::int64_t StreamPieceSize = 16384;
constexpr std::int64_t MaxSkipStep = std::int64_t{1} << 29;
constexpr std::int64_t OpenEndedSize = std::int64_t{1} << 40;

// Headers whose values are secrets: never written to the log.
constexpr std::array<const char*, 4> SecretHeaders = {"Authorization", "Proxy-Authorization", "Cookie", "Set-Cookie"};

std::string HexSizeLine(std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX\r\n", static_cast<unsigned long long>(n));
    return buf;
}

bool IsHttp11OrLater(const std::string& protocol) {
    return protocol >= "HTTP/1.1" && StartsWithText(protocol, "HTTP");
}

// Does an If-Match / If-None-Match value match the response's entity tag?
bool EntityTagMatches(const std::string& headerValue, const std::string& etag) {
    for (std::size_t pos = 0; pos < headerValue.size();) {
        const std::string item = SplitItemFrom(headerValue, pos, ',');
        if (item.empty()) continue;
        if (item == "*") return !etag.empty();
        if (item == etag) return true;
    }
    return false;
}

}  // namespace

// ---- free helpers ------------------------------------------------------------

std::string MaskedHeaderText(const THeaderList& headers) {
    std::string text;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        bool secret = false;
        for (const char* name : SecretHeaders) {
            const std::size_t n = std::char_traits<char>::length(name);
            if (line.size() > n && line[n] == ':' && SameText(std::string_view(line).substr(0, n), name)) {
                secret = true;
                break;
            }
        }
        if (secret)
            text += line.substr(0, line.find(':')) + ": ***";
        else
            text += line;
        text += "\r\n";
    }
    return text;
}

bool ReadHeaders(platform::TcpSocket& socket, THeaderList& headers, int timeoutMs, int* limitStatus,
                 std::string_view logFirst) {
    if (timeoutMs == 0) timeoutMs = 120000;
    auto fail = [&](int status) {
        if (limitStatus && status != 0) *limitStatus = status;
        if (!logFirst.empty()) LogLine(logFirst);
        return false;
    };
    int lines = 0;
    for (;;) {
        std::string line = socket.RecvLine(timeoutMs, TSynHttpServer::MaxHeaderLineLength);
        if (line.empty()) break;
        if (++lines > TSynHttpServer::MaxHeaderLines) return fail(400);
        headers.Add(line);
    }
    if (socket.LastError() != 0) return fail(socket.LastError() == platform::ErrLineTooLong ? 400 : 0);
    const std::string message = "Request headers:\r\n" + MaskedHeaderText(headers);
    if (logFirst.empty())
        LogLine(message);
    else
        LogLines({logFirst, message});
    return true;
}

bool SendStreamBody(platform::TcpSocket& socket, platform::Stream& stream, bool chunked, std::int64_t size,
                    std::int64_t* sent) {
    if (sent) *sent = 0;
    if (size < 0) size = OpenEndedSize;
    std::int64_t piece =
        std::min<std::int64_t>(static_cast<std::int64_t>(platform::TcpSocket::SendMaxChunk), StreamPieceSize);
    std::vector<char> buffer(static_cast<std::size_t>(StreamPieceSize));
    std::string framed;
    std::int64_t remaining = size;
    for (;;) {
        if (remaining < piece) {
            if (remaining == 0) break;
            piece = remaining;
        }
        const std::int64_t n = stream.Read(buffer.data(), piece);
        if (n == 0) break;
        if (n < 0) return false;
        if (chunked) {
            // Size line, data and CR LF go out together.
            framed = HexSizeLine(n);
            framed.append(buffer.data(), static_cast<std::size_t>(n));
            framed += "\r\n";
            socket.SendString(framed);
        } else {
            socket.SendBuffer(buffer.data(), static_cast<std::size_t>(n));
        }
        if (socket.LastError() != 0) return false;
        remaining -= n;
        if (sent) *sent += n;
    }
    if (chunked) socket.SendString("0\r\n\r\n");
    return true;
}

bool ParseRange(const std::string& value, bool knownSize, std::int64_t size, std::int64_t& start, std::int64_t& count) {
    if (!StartsWithText(value, "bytes")) return false;
    std::string s = TrimmedCopy(value, 5, value.size());
    if (!s.empty() && s.front() == '=') s = TrimmedCopy(s, 1, s.size());
    const std::size_t dash = s.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = TrimmedCopy(s, 0, dash);
    const std::string b = TrimmedCopy(s, dash + 1, 63);
    std::int64_t first = -1, last = -1;
    if (!TryStrToInt64(a, first)) first = -1;
    if (!TryStrToInt64(b, last)) last = -1;

    if (a.empty()) {
        // The last `last` bytes; more than the body is the whole body.
        if (b.empty() || !knownSize || last < 0) return false;
        if (last > size) last = size;
        start = size - last;
        count = last;
    } else if (b.empty()) {
        if (first < 0 || !knownSize) return false;
        start = first;
        count = size - first;
    } else {
        if (first < 0 || last < 0) return false;
        // A last byte beyond the end is the last byte of the body.
        if (knownSize && last >= size) last = size - 1;
        start = first;
        count = last - first + 1;
    }
    return true;
}

void SkipStream(platform::Stream& stream, std::int64_t count) {
    while (count > 0) {
        const std::int64_t step = std::min(count, MaxSkipStep);
        if (stream.Seek(step, platform::SeekOrigin::Current) < 0) return;
        count -= step;
    }
}

std::int64_t StreamRemaining(platform::Stream& stream) {
    const std::int64_t position = stream.Position();
    const std::int64_t size = stream.Size();
    if (position < 0 || size < 0) return 0;
    return std::max<std::int64_t>(0, size - position);
}

// ---- TSynHttpServer ----------------------------------------------------------

TSynHttpServer::TSynHttpServer() {
    SetPort("80");
    OnCommand = [this](TSynTcpSrvConnection& connection, const std::string& line) { HandleCommand(connection, line); };
}

TSynHttpServer::~TSynHttpServer() {
    // Deactivate through this class's SetActive (so the stop is logged) and
    // end every connection before the members go.
    Shutdown();
}

void TSynHttpServer::SetActive(bool value) {
    if (value == Active()) return;
    LogFormat("%s http server on port %s", value ? "Starting" : "Stoping", Port().c_str());
    TSynTcpServer::SetActive(value);
    LogLine("Done.");
}

void TSynHttpServer::HandleCommand(TSynTcpSrvConnection& connection, const std::string& line) {
    // Both objects are freed when this returns, also when an error escapes.
    auto request = std::make_unique<THttpRequest>();
    auto response = std::make_unique<THttpRequest>();
    if (!ReadRequest(connection, request, line, response)) return;
    DoHttpGet(request, response);
    if (!response) return;
    if (!request) request = std::make_unique<THttpRequest>();
    WriteResponse(connection, request, response);
}

void TSynHttpServer::RefuseRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                                   std::unique_ptr<THttpRequest>& response, int statusCode) {
    THttpRequest& rs = *response;
    if (rs.Protocol.empty()) rs.Protocol = IsHttp11OrLater(request->Protocol) ? "HTTP/1.1" : "HTTP/1.0";
    rs.SetStatusCode(statusCode);
    rs.Headers.SetHeader("Connection", "close");
    rs.Headers.SetHeader("Server", ServerName);
    WriteResponse(connection, request, response);
    connection.Stop();
}

bool TSynHttpServer::ReadRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                                 const std::string& line, std::unique_ptr<THttpRequest>& response) {
    THttpRequest& rq = *request;
    THttpRequest& rs = *response;
    platform::TcpSocket& socket = connection.Socket();
    rq.Connection = &connection;
    rs.Connection = &connection;
    rq.ParseRequestLine(line);

    // The request line is logged together with the header block that follows
    // it: one write for both while the server is busy.
    int limitStatus = 0;
    if (!ReadHeaders(socket, rq.Headers, LineTimeout(), &limitStatus, "Command:\r\n" + line)) {
        if (limitStatus != 0)
            RefuseRequest(connection, request, response, limitStatus);
        else
            connection.Stop();
        return false;
    }
    rq.DecodeHeaders(true);

    bool keepAliveDefault;
    if (IsHttp11OrLater(rq.Protocol)) {
        keepAliveDefault = true;
        rs.Protocol = "HTTP/1.1";
    } else if (rq.Protocol == "HTTP/1.0") {
        keepAliveDefault = false;
        rs.Protocol = "HTTP/1.0";
    } else {
        connection.Stop();
        return false;
    }

    // Body length; a body over the limit is refused before anyone asks for it.
    std::int64_t length = 0;
    const std::string lengthText = rq.Headers.GetHeader("Content-Length");
    if (!TryStrToInt64(lengthText, length)) length = 0;
    if (length > MaxBodyLength) {
        RefuseRequest(connection, request, response, 413);
        return false;
    }

    if (keepAliveDefault && rq.Headers.IndexOfHeader("Expect") >= 0) {
        bool bnContinue = SameText(rq.Headers.GetHeader("Expect"), "100-continue");
        if (OnExpect) OnExpect(*this, rq, bnContinue);
        if (bnContinue) {
            rs.SetStatusCode(100);
            socket.SendString(rs.StatusLine() + "\r\n\r\n");
        } else {
            rs.SetStatusCode(417);
            socket.SendString(rs.StatusLine() + "\r\n\r\n");
            connection.Stop();
            return false;
        }
    }

    if (length > 0) {
        std::string body = socket.RecvExact(static_cast<std::size_t>(length), LineTimeout());
        if (socket.LastError() != 0) {
            connection.Stop();
            return false;
        }
        rq.Content = std::move(body);
        rq.ContentStream = std::make_unique<platform::StringStream>(rq.Content);
    }

    rs.SetStatusCode(404);
    if (keepAliveDefault)
        rs.Headers.SetHeader("Connection", rq.Headers.HasToken("Connection", "close") ? "close" : "keep-alive");
    else
        rs.Headers.SetHeader("Connection", rq.Headers.HasToken("Connection", "keep-alive") ? "keep-alive" : "close");

    if (SameText(rq.Method, "POST")) {
        const std::string type = rq.MimeType();
        if (SameText(type, "multipart/form-data"))
            rq.ParseForm();
        else if (SameText(type, "application/x-www-form-urlencoded"))
            rq.ParseUrlEncodedForm();
    }
    rs.Headers.SetHeader("Server", ServerName);
    return true;
}

void TSynHttpServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (OnHttpGet) OnHttpGet(*this, request, response);
}

void TSynHttpServer::WriteResponse(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                                   std::unique_ptr<THttpRequest>& response) {
    THttpRequest& rq = *request;
    THttpRequest& rs = *response;
    THeaderList& out = rs.Headers;
    platform::TcpSocket& socket = connection.Socket();
    const bool chunked = rs.Options.count(THttpOption::Chunked) > 0;

    // 1. Cookies, 2. Date.
    rs.Cookies.WriteSetCookieHeaders(out, rq.Host(), CookieBasePath(rq.URL));
    // The clock's UTC time is the local time converted to GMT, without two
    // zone look-ups per response.
    if (out.IndexOfHeader("Date") < 0) out.SetHeader("Date", FormatHttpDate(false, NowGMT()));

    // 3. Length of the body.
    std::int64_t size = 0;
    bool knownSize = false;
    if (chunked) {
        out.RemoveHeader("Content-Length");
        out.SetHeader("Transfer-Encoding", "chunked");
        size = -1;
    } else if (out.IndexOfHeader("Content-Length") >= 0) {
        if (!TryStrToInt64(out.GetHeader("Content-Length"), size)) size = -1;
        knownSize = size >= 0;
    } else {
        if (rs.ContentStream) {
            size = StreamRemaining(*rs.ContentStream);
            knownSize = true;
        } else if (!rs.Content.empty()) {
            size = static_cast<std::int64_t>(rs.Content.size());
            knownSize = true;
        }
        out.SetHeader("Content-Length", std::to_string(size));
    }

    auto isSuccess = [&rs] { return rs.StatusCode >= 200 && rs.StatusCode <= 299; };
    const TDateTime lastModified = rs.LastModifiedGMT();

    // 4. Conditions on dates.
    if (isSuccess()) {
        TDateTime since = 0;
        const bool hasSince = rq.Headers.IndexOfHeader("If-Modified-Since") >= 0;
        const std::string sinceText = rq.Headers.GetHeader("If-Modified-Since");
        if (hasSince && ParseHttpDate(sinceText, since)) {
            LogFormat("If-Modified-Since: %s", sinceText.c_str());
            LogFormat("Last-Modified: %s", out.GetHeader("Last-Modified").c_str());
            if (lastModified != 0 && lastModified > since) {
                LogFormat("Is modified: Date=%.15g, Date2=%.15g", since, lastModified);
            } else {
                rs.SetStatusCode(304);
                if (rq.Headers.GetHeader("User-Agent").compare(0, 7, "Mozilla") == 0)
                    out.SetHeader("Connection", "close");
            }
        } else {
            if (hasSince) LogFormat("Failed parse date \"%s\"", sinceText.c_str());
            TDateTime unmodifiedSince = 0;
            if (rq.Headers.IndexOfHeader("If-Unmodified-Since") >= 0 &&
                ParseHttpDate(rq.Headers.GetHeader("If-Unmodified-Since"), unmodifiedSince) && lastModified != 0 &&
                lastModified > unmodifiedSince)
                rs.SetStatusCode(412);
        }
    }

    // 5. Ranges.
    if (isSuccess()) {
        if (rq.Headers.IndexOfHeader("If-Range") >= 0) {
            const std::string ifRange = rq.Headers.GetHeader("If-Range");
            TDateTime date = 0;
            const bool isTag = (!ifRange.empty() && ifRange[0] == '"') ||
                               (ifRange.size() >= 2 && (ifRange[0] == 'W' || ifRange[0] == 'w') && ifRange[1] == '/');
            if (isTag) {
                if (!out.HasToken("Etag", ifRange)) rq.Headers.RemoveHeader("Range");
            } else if (ParseHttpDate(ifRange, date)) {
                if (lastModified != 0 && lastModified > date) rq.Headers.RemoveHeader("Range");
            } else {
                rq.Headers.RemoveHeader("Range");
            }
        }
        std::int64_t start = 0, count = 0;
        if (rq.Headers.IndexOfHeader("Range") >= 0 &&
            ParseRange(rq.Headers.GetHeader("Range"), knownSize, size, start, count)) {
            if ((knownSize && start >= size) || count <= 0) {
                rs.SetStatusCode(416);
                out.RemoveHeader("Content-Length");
                if (knownSize) out.SetHeader("Content-Range", "*/" + std::to_string(size));
                size = 0;
            } else {
                rs.SetStatusCode(206);
                out.SetHeader("Content-Range", "bytes " + std::to_string(start) + "-" +
                                                   std::to_string(start + count - 1) + "/" +
                                                   (knownSize ? std::to_string(size) : std::string("*")));
                if (knownSize) out.SetHeader("Content-Length", std::to_string(count));
                if (start != 0) {
                    if (rs.ContentStream)
                        SkipStream(*rs.ContentStream, start);
                    else
                        rs.Content.erase(0, static_cast<std::size_t>(std::min<std::int64_t>(
                                                start, static_cast<std::int64_t>(rs.Content.size()))));
                }
                size = count;
                if (!rs.ContentStream && static_cast<std::int64_t>(rs.Content.size()) > count)
                    rs.Content.resize(static_cast<std::size_t>(count));
            }
        }
    }

    // 6. Entity tags.
    if (isSuccess()) {
        const std::string etag = rs.ETag();
        if (rq.Headers.IndexOfHeader("If-Match") >= 0 && !EntityTagMatches(rq.Headers.GetHeader("If-Match"), etag))
            rs.SetStatusCode(412);
        if (rq.Headers.IndexOfHeader("If-None-Match") >= 0 &&
            EntityTagMatches(rq.Headers.GetHeader("If-None-Match"), etag))
            rs.SetStatusCode(412);
    }

    // A refusal carries no body; saying so keeps a persistent connection in
    // step with the client.
    if (rs.StatusCode == 412 || rs.StatusCode == 416) {
        out.RemoveHeader("Transfer-Encoding");
        out.SetHeader("Content-Length", "0");
    }

    // 7. Head.
    const std::string statusLine = rs.StatusLine();
    std::string head = statusLine + "\r\n" + out.Text() + "\r\n";
    LogLine("Response headers:\r\n" + statusLine + "\r\n" + MaskedHeaderText(out) + "\r\n");

    // 8. Is there a body?
    const int code = rs.StatusCode;
    const bool sendBody = !SameText(rq.Method, "HEAD") && !(code >= 100 && code <= 199) && code != 204 && code != 304 &&
                          code != 412 && code != 416;

    // A body that fits one stream piece leaves in the same send as the head:
    // one system call and one packet for a small response. A larger text
    // body is sent on its own rather than copied.
    bool complete = true;
    bool bodyInHead = false;
    if (sendBody && !chunked) {
        if (!rs.ContentStream && static_cast<std::int64_t>(rs.Content.size()) <= StreamPieceSize) {
            head += rs.Content;
            bodyInHead = true;
        } else if (rs.ContentStream && knownSize && size <= StreamPieceSize) {
            const std::size_t headSize = head.size();
            head.resize(headSize + static_cast<std::size_t>(size));
            std::int64_t got = 0;
            while (got < size) {
                const std::int64_t n = rs.ContentStream->Read(head.data() + headSize + got, size - got);
                if (n <= 0) break;
                got += n;
            }
            // A body shorter than announced would leave the client waiting
            // for bytes that never come: what there is goes out, then the
            // connection ends.
            head.resize(headSize + static_cast<std::size_t>(got));
            complete = got == size;
            bodyInHead = true;
        }
    }
    socket.SendString(head);
    if (socket.LastError() != 0 || !complete) {
        connection.Stop();
        return;
    }

    // 9. Body.
    if (sendBody && !bodyInHead) {
        if (rs.ContentStream) {
            std::int64_t sent = 0;
            complete = SendStreamBody(socket, *rs.ContentStream, chunked, size, &sent);
            if (complete && !chunked && knownSize && sent < size) complete = false;
        } else if (!chunked) {
            socket.SendString(rs.Content);
        } else if (!rs.Content.empty()) {
            socket.SendString(HexSizeLine(static_cast<std::int64_t>(rs.Content.size())));
            if (socket.LastError() == 0) socket.SendString(rs.Content + "\r\n");
            if (socket.LastError() == 0) socket.SendString("0\r\n\r\n");
        }
        if (!complete || socket.LastError() != 0) {
            connection.Stop();
            return;
        }
    }

    // 10. The response's own Connection header decides about the connection.
    if (out.HasToken("Connection", "close")) connection.Stop();
}
