#pragma once
// HttpFraming: the rules of HTTP/1.1 message framing on the request side:
// which request lines and header lines are well formed, where a request's
// body ends (Content-Length or chunked coding), and the limits that keep one
// connection's memory bounded. A head that two readers could take two ways
// (a proxy in front and this server behind it) is refused, never guessed at:
// that difference is what smuggles a request past the proxy.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LineSource.h"
#include "server/net/HeaderList.h"

namespace HttpLimits {
constexpr std::size_t MaxRequestLineLength = 65536;
constexpr int MaxHeaderLines = 100;
constexpr std::size_t MaxHeaderLineLength = 65536;
constexpr std::int64_t MaxBodyLength = 16 * 1024 * 1024;
// The whole head (request line and header lines) has to arrive within this
// time from its first byte, besides each line within the line time-out: a
// client that sends a byte now and then cannot hold a connection for hours.
constexpr int HeadTimeoutMs = 30000;
}  // namespace HttpLimits

// How reading a part of a request went: complete, refused with an HTTP status
// (the connection then ends after the refusal), or ended without a word (a
// time-out or the peer's close).
struct THttpReadResult {
    int refusal = 0;
    bool ended = false;

    bool Complete() const { return refusal == 0 && !ended; }
    static THttpReadResult Refuse(int status) { return {status, false}; }
    static THttpReadResult End() { return {0, true}; }
};

// The version a request line names: HTTP/1.0 or HTTP/1.1, the later minor
// versions of HTTP/1 counting as 1.1.
enum class THttpVersion { Http10, Http11, Unsupported };
THttpVersion ParseHttpVersion(std::string_view protocol);

// A bare CR or a NUL: bytes no part of a head may hold, since readers differ
// on where they end a line or a value.
bool HasForbiddenHeadByte(std::string_view line);

// "name: value" with a token for its name right before the colon. Whitespace
// before the colon, a missing name or a missing colon make a line invalid.
bool IsValidFieldLine(std::string_view line);

// Reads header lines up to the empty line into `fields`, within the limits on
// their count and length (431 beyond them). An invalid line, a bare CR and a
// first line that starts with whitespace are refused with 400; a later line
// that does continues the one before it.
THttpReadResult ReadFieldLines(platform::LineSource& source, THeaderList& fields, int timeoutMs);

// A Content-Length value: decimal digits only (no sign, no blank, no "0x"),
// within 63 bits.
std::optional<std::int64_t> ParseContentLength(std::string_view value);

// Where the body of a request ends, decided from its header block.
struct THttpBodyFraming {
    enum class Kind { None, Length, Chunked };
    Kind kind = Kind::None;
    std::int64_t length = 0;  // for Length
    int refusal = 0;          // an HTTP status when the framing is refused
};
// Content-Length values must all be the same valid number; Transfer-Encoding
// must be "chunked" alone (another coding is 501, "chunked" before another
// one 400) and comes neither with Content-Length nor in an HTTP/1.0 request.
THttpBodyFraming DecideBodyFraming(const THeaderList& headers, bool http11);

// Reads a chunked body into `body`, at most `maxLength` bytes of data (413
// beyond). Chunk extensions are ignored; the trailer lines are read, checked
// like header lines and dropped. A malformed size line or a chunk not ended
// by CR LF is refused with 400.
THttpReadResult ReadChunkedBody(platform::LineSource& source, int timeoutMs, std::int64_t maxLength, std::string& body);
