#pragma once
// THttpResponseWriter: completes a response (cookies, Date, the length of its
// body, the conditions and ranges of the request), logs its head and sends it
// to a byte sink: a connected socket, or memory in tests.

#include <cstdint>
#include <string>

#include "platform/ByteSink.h"
#include "platform/Stream.h"
#include "server/net/HttpBodyPump.h"
#include "server/net/HttpConditions.h"
#include "server/net/HttpRequest.h"

class THttpResponseWriter {
public:
    // Stream bodies are read and sent in pieces of this size; a body that
    // fits one piece leaves in the same send as the head.
    static constexpr std::int64_t StreamPieceSize = 16384;
    // A body already in memory (a StringStream, such as a kept small file)
    // leaves with the head up to this size: copying it costs less than a
    // second system call.
    static constexpr std::int64_t MemoryBodyWithHeadSize = 65536;

    explicit THttpResponseWriter(platform::ByteSink& sink) : sink_(sink) {}

    // Completes and sends the response to `request`. False when the
    // connection has to end: a send failed, the body was shorter than its
    // head announced, or the response says "Connection: close".
    bool Write(const THttpRequest& request, THttpRequest& response);

    // A completed response as bytes to send now (the head, with a small body)
    // and the rest of its body as a pump; the response's body moves there.
    struct Prepared {
        std::string bytes;
        std::unique_ptr<THttpBodyPump> body;  // null: everything is in `bytes`
        bool keepAlive = true;                // false: the connection ends after it
    };
    static Prepared Prepare(const THttpRequest& request, THttpRequest& response);

private:
    // Whether the body went out with the head, and whether all of it did.
    struct HeadSend {
        bool bodyIncluded = false;
        bool complete = true;
    };

    static void AddCookiesAndDate(const THttpRequest& request, THttpRequest& response);
    static THttpBodySize AnnounceBodyLength(THttpRequest& response, bool chunked);
    static void SelectBodyPart(THttpRequest& response, const THttpRange& range);
    static std::string HeadText(THttpRequest& response);
    static bool HasBody(const THttpRequest& request, const THttpRequest& response);
    static HeadSend AppendSmallBody(std::string& head, THttpRequest& response, const THttpBodySize& body);
    static std::unique_ptr<THttpBodyPump> BodyPump(THttpRequest& response, bool chunked, const THttpBodySize& body);
    bool SendBody(THttpBodyPump& body);

    platform::ByteSink& sink_;
};

// Sends up to `size` bytes of the stream (all of it when size is negative) in
// pieces of at most 16384 bytes, optionally in chunked coding. False when the
// stream or the sink failed. `sent` (when given) receives the count of body
// bytes sent.
bool SendStreamBody(platform::ByteSink& sink, platform::Stream& stream, bool chunked, std::int64_t size,
                    std::int64_t* sent = nullptr);
// Moves the stream `count` bytes on, in steps a 32-bit seek can take.
void SkipStream(platform::Stream& stream, std::int64_t count);
// The bytes from the stream's position to its end; 0 when it cannot tell.
std::int64_t StreamRemaining(platform::Stream& stream);
