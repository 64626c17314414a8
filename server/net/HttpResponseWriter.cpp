/*
 * Completes a response and brings it to the sink, as a head with a small body attached or as a
 * head followed by pieces from a body pump. Prepare does the work without sending: it adds
 * headers, announces the length, applies the request's conditions and range, and then turns the
 * head into text. Header changes must come before that step, since later ones would not reach the
 * client. Write sends what Prepare returns; afterwards the response may no longer own its body.
 * The free functions at the top handle plain streams.
 */
#include "server/net/HttpResponseWriter.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/FileStream.h"
#include "server/net/udebug.h"

namespace {

// 2^29 is 536870912, which fits a signed 32-bit offset.
constexpr std::int64_t MaxSkipStep = std::int64_t{1} << 29;
// Stands in for "no limit" when the size is negative: 2^40 bytes, so in practice the end of the
// stream stops the loop.
constexpr std::int64_t OpenEndedSize = std::int64_t{1} << 40;

// The size line of one chunk: 16384 becomes "4000" and CR LF. Sixteen hex digits, CR LF and the
// final null take 19 bytes, so the buffer is large enough for any value.
std::string HexSizeLine(std::int64_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%llX\r\n", static_cast<unsigned long long>(n));
    return buf;
}

}  // namespace

// ---- stream helpers ----------------------------------------------------------

bool SendStreamBody(platform::ByteSink& sink, platform::Stream& stream, bool chunked, std::int64_t size,
                    std::int64_t* sent) {
    if (sent) *sent = 0;
    if (size < 0) size = OpenEndedSize;
    std::int64_t piece = THttpResponseWriter::StreamPieceSize;
    std::vector<char> buffer(static_cast<std::size_t>(piece));
    std::string framed;
    std::int64_t remaining = size;
    for (;;) {
        // Shrinks the last piece so that nothing past `size` is read: 40000 bytes go out as 16384,
        // 16384 and 7232 when the reads are full.
        if (remaining < piece) {
            if (remaining == 0) break;
            piece = remaining;
        }
        const std::int64_t n = stream.Read(buffer.data(), piece);
        // A stream that ends early is no failure here: the result is still true, and only `sent`
        // shows the shortfall.
        if (n == 0) break;
        if (n < 0) return false;
        if (chunked) {
            // Size line, data and CR LF go out together.
            framed = HexSizeLine(n);
            framed.append(buffer.data(), static_cast<std::size_t>(n));
            framed += "\r\n";
            sink.SendString(framed);
        } else {
            sink.SendBuffer(buffer.data(), static_cast<std::size_t>(n));
        }
        if (sink.LastError() != 0) return false;
        remaining -= n;
        // Counts body bytes only, without size lines, and only after the sink took them without an
        // error.
        if (sent) *sent += n;
    }
    // The zero chunk and the empty trailer end the body. The failure paths return before this, so
    // a client can tell a broken body from a whole one.
    if (chunked) sink.SendString("0\r\n\r\n");
    return true;
}

void SkipStream(platform::Stream& stream, std::int64_t count) {
    while (count > 0) {
        // A count of 1200000000 takes three steps: 536870912 twice, then 126258176.
        const std::int64_t step = std::min(count, MaxSkipStep);
        if (stream.Seek(step, platform::SeekOrigin::Current) < 0) return;
        count -= step;
    }
}

std::int64_t StreamRemaining(platform::Stream& stream) {
    const std::int64_t position = stream.Position();
    const std::int64_t size = stream.Size();
    if (position < 0 || size < 0) return 0;
    // A position past the end gives 0 rather than a negative length, which SendStreamBody would
    // take for "no limit".
    return std::max<std::int64_t>(0, size - position);
}

// ---- THttpResponseWriter -----------------------------------------------------

bool THttpResponseWriter::Write(const THttpRequest& request, THttpRequest& response) {
    Prepared prepared = Prepare(request, response);
    sink_.SendString(prepared.bytes);
    if (sink_.LastError() != 0) return false;
    // After a failed body the client cannot tell where the next response would start, so the
    // connection has to end.
    if (prepared.body && !SendBody(*prepared.body)) return false;
    return prepared.keepAlive;
}

THttpResponseWriter::Prepared THttpResponseWriter::Prepare(const THttpRequest& request, THttpRequest& response) {
    const bool chunked = response.Options.count(THttpOption::Chunked) > 0;
    AddCookiesAndDate(request, response);
    // AnnounceBodyLength runs first, as the conditions need the full size of the body. The size
    // used from here on is read back from `rules` after Apply.
    THttpConditions rules(request, response, AnnounceBodyLength(response, chunked));
    rules.Apply();
    const THttpBodySize body = rules.Body();
    if (rules.Range()) SelectBodyPart(response, *rules.Range());

    Prepared prepared;
    prepared.bytes = HeadText(response);
    // The response's own Connection header decides about the connection.
    prepared.keepAlive = !response.Headers.HasToken("Connection", "close");
    // The head is already built, so a HEAD request still gets the headers prepared for the body it
    // does not receive.
    if (!HasBody(request, response)) return prepared;
    HeadSend headSend;
    // Skipped for chunked coding, because it appends raw bytes without size lines. The default
    // HeadSend then sends the body to the pump.
    if (!chunked) headSend = AppendSmallBody(prepared.bytes, response, body);
    if (!headSend.complete) prepared.keepAlive = false;
    if (!headSend.bodyIncluded) prepared.body = BodyPump(response, chunked, body);
    return prepared;
}

std::unique_ptr<THttpBodyPump> THttpResponseWriter::BodyPump(THttpRequest& response, bool chunked,
                                                             const THttpBodySize& body) {
    // A stream takes precedence over Content, in the same order as in AnnounceBodyLength, so the
    // announced length belongs to the body that is sent.
    if (response.ContentStream)
        return std::make_unique<THttpBodyPump>(std::move(response.ContentStream), body.size, chunked);
    return std::make_unique<THttpBodyPump>(std::move(response.Content), chunked);
}

void THttpResponseWriter::AddCookiesAndDate(const THttpRequest& request, THttpRequest& response) {
    THeaderList& out = response.Headers;
    response.Cookies.WriteSetCookieHeaders(out, request.Host(), CookieBasePath(request.URL));
    // The clock's UTC time is the local time converted to GMT, without two
    // zone look-ups per response.
    if (out.IndexOfHeader("Date") < 0) out.SetHeader("Date", HttpDateNow());
}

THttpBodySize THttpResponseWriter::AnnounceBodyLength(THttpRequest& response, bool chunked) {
    THeaderList& out = response.Headers;
    THttpBodySize body;
    if (chunked) {
        // A message must not carry both Content-Length and Transfer-Encoding, so a length set by
        // the handler goes.
        out.RemoveHeader("Content-Length");
        out.SetHeader("Transfer-Encoding", "chunked");
        body.size = -1;
    } else if (out.IndexOfHeader("Content-Length") >= 0) {
        // The handler's own length limits a stream.
        if (!TryStrToInt64(out.GetHeader("Content-Length"), body.size)) body.size = -1;
        // A value that is no number or is negative leaves the size unknown. AppendSmallBody then
        // passes a stream on to the pump.
        body.known = body.size >= 0;
    } else {
        if (response.ContentStream) {
            body.size = StreamRemaining(*response.ContentStream);
            body.known = true;
        } else if (!response.Content.empty()) {
            body.size = static_cast<std::int64_t>(response.Content.size());
            body.known = true;
        }
        out.SetHeader("Content-Length", std::to_string(body.size));
    }
    return body;
}

void THttpResponseWriter::SelectBodyPart(THttpRequest& response, const THttpRange& range) {
    std::string& text = response.Content;
    // Erasing comes before trimming because `count` is measured from `start`: with start 2 and
    // count 3, "abcdefghij" becomes "cdefghij" and then "cde". A stream is only moved forward
    // here; its end is set by the body size given to the pump or to AppendSmallBody.
    if (range.start != 0) {
        if (response.ContentStream)
            SkipStream(*response.ContentStream, range.start);
        else
            text.erase(0, static_cast<std::size_t>(std::min<std::int64_t>(range.start, std::ssize(text))));
    }
    if (!response.ContentStream && std::ssize(text) > range.count) text.resize(static_cast<std::size_t>(range.count));
}

std::string THttpResponseWriter::HeadText(THttpRequest& response) {
    const std::string statusLine = response.StatusLine();
    // Only the log gets the masked header text; the returned bytes carry the real values.
    LogLine("Response headers:\r\n" + statusLine + "\r\n" + MaskedHeaderText(response.Headers) + "\r\n");
    return statusLine + "\r\n" + response.Headers.Text() + "\r\n";
}

bool THttpResponseWriter::HasBody(const THttpRequest& request, const THttpRequest& response) {
    const int code = response.StatusCode;
    // HTTP allows no body after HEAD or with 1xx, 204 and 304: a client would read those bytes as
    // the start of the next response. For 412 and 416 it is this writer that sends the head alone.
    return !SameText(request.Method, "HEAD") && !(code >= 100 && code <= 199) && code != 204 && code != 304 &&
           code != 412 && code != 416;
}

THttpResponseWriter::HeadSend THttpResponseWriter::AppendSmallBody(std::string& head, THttpRequest& response,
                                                                   const THttpBodySize& body) {
    // A body that fits one stream piece, or one in memory up to
    // MemoryBodyWithHeadSize, leaves in the same send as the head: one system
    // call for a small response. A larger text body is sent on its own
    // rather than copied.
    HeadSend result;
    if (!response.ContentStream) {
        // Empty Content counts as included, so a response without a body needs no pump.
        result.bodyIncluded = std::ssize(response.Content) <= StreamPieceSize;
        if (result.bodyIncluded) head += response.Content;
        return result;
    }
    const bool inMemory = dynamic_cast<const platform::StringStream*>(response.ContentStream.get()) != nullptr;
    if (!body.known || body.size > (inMemory ? MemoryBodyWithHeadSize : StreamPieceSize)) return result;
    const std::size_t headSize = head.size();
    // Makes room behind the head so that the stream is read straight into it, without a second
    // buffer.
    head.resize(headSize + static_cast<std::size_t>(body.size));
    std::int64_t got = 0;
    // One Read may deliver less than asked for, so it is repeated until the size is reached or the
    // stream ends or fails.
    while (got < body.size) {
        const std::int64_t n = response.ContentStream->Read(head.data() + headSize + got, body.size - got);
        if (n <= 0) break;
        got += n;
    }
    // A body shorter than announced would leave the client waiting for bytes
    // that never come: what there is goes out, then the connection ends.
    head.resize(headSize + static_cast<std::size_t>(got));
    result.bodyIncluded = true;
    // With 100 bytes announced and 60 read, the head is cut back by 40 and this is false, which
    // makes Prepare clear `keepAlive`.
    result.complete = got == body.size;
    return result;
}

bool THttpResponseWriter::SendBody(THttpBodyPump& body) {
    // A stream of file runs goes through Fill here; only a plain file is sent by the host.
    if (platform::FileStream* file = body.File(); file && sink_.SendsFiles() && body.FileNext()) {
        // The system copies the file to the socket itself.
        const std::int64_t wanted = body.Remaining();
        // A short count is a failure even without a sink error, because the client has been
        // promised `wanted` bytes.
        return sink_.SendFile(*file, wanted) == wanted && sink_.LastError() == 0;
    }
    std::string piece;
    while (!body.Done()) {
        piece.clear();
        const bool whole = body.Fill(piece, static_cast<std::size_t>(StreamPieceSize));
        // Sent before `whole` is looked at, so the bytes Fill did get still go out when it fails
        // partway.
        if (!piece.empty()) sink_.SendString(piece);
        if (!whole || sink_.LastError() != 0) return false;
    }
    return true;
}
