#pragma once
// THttpPipeline: one connection's conversation as bytes. Requests are taken
// from the bytes received, in order, and each is answered before the next
// one is read; the answers come out as bytes to send. It has no socket and no
// thread: the connection feeds it, sends what it leaves in Output() (or the
// file of File()), and runs a request whose handler may wait (RunAside) on
// another thread, handing the answer back through Answer().
//
// Memory stays bounded however many requests arrive at once: the pipeline
// asks for input (Next::Read) only when no whole request is buffered and
// everything before it has been sent.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ByteSink.h"
#include "platform/LineSource.h"
#include "server/net/HttpBodyPump.h"
#include "server/net/HttpRequest.h"
#include "server/net/HttpRequestReader.h"
#include "server/net/HttpResponseWriter.h"
#include "server/net/HttpScanners.h"

class THttpPipeline {
public:
    using Handler =
        std::function<void(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response)>;
    struct Hooks {
        THttpRequestReader::ExpectHook onExpect;
        // True when the handler may wait on something (another process, a
        // slow derivation) for this request; null: every request may.
        std::function<bool(const THttpRequest& request)> mayWait;
        // Answers a request (a raising handler ends the connection without an
        // answer); run in place by Advance unless mayWait says otherwise.
        Handler handle;
    };

    enum class Next {
        Read,      // a request needs more bytes
        Send,      // bytes wait in Output()
        SendFile,  // File() waits to be sent by the host
        RunAside,  // a request waits for TakeAside() and later Answer()
        Waiting,   // a request runs aside
        Paused,    // the body's next bytes are in the making: wait for the body wake
        Close,     // everything is out: end the connection
    };
    // Where the next request stands, for time limits and for the choice of
    // the connection that makes room when the server is full.
    enum class Phase { Idle, Head, Body, Answering };

    THttpPipeline(Hooks hooks, std::string peerAddress);

    void Received(std::string_view bytes);
    // The peer has finished sending: what it sent is still answered.
    void ReceivedEnd() { inputEnded_ = true; }
    // The connection ends before the request being read is whole (its time
    // ran out, the peer went): what came of its head is logged.
    void GiveUp();
    // Does what can be done without waiting, and says what the connection
    // has to do next.
    Next Advance();

    std::string_view Output() const { return std::string_view(output_).substr(outputSent_); }
    void Sent(std::size_t bytes);
    // For Next::SendFile: the file and how many of its bytes to send now; then
    // FileSent with what the host sent (0: the file ended early).
    platform::FileStream* File() const { return body_ ? body_->File() : nullptr; }
    std::int64_t FileRemaining() const { return body_ ? body_->FileCount() : 0; }
    void FileSent(std::int64_t bytes);
    // Called once, from any thread, when a body that paused the pipeline
    // (Next::Paused) can go on. Without one, a body's bytes are waited for.
    void SetBodyWake(std::function<void()> wake) { bodyWake_ = std::move(wake); }
    // Whether Next::SendFile may be used (the host sends files by itself).
    void SetSendsFiles(bool sendsFiles) { sendsFiles_ = sendsFiles; }

    // For Next::RunAside: the request and the response the handler fills.
    struct Aside {
        std::unique_ptr<THttpRequest> request, response;
    };
    Aside TakeAside();
    // The handler's answer to the request taken aside; `failed` when it
    // raised (the connection then ends without an answer).
    void Answer(Aside answered, bool failed);

    Phase CurrentPhase() const;
    // Bytes received of the request being read (0 while idle).
    std::size_t BytesOfNextRequest() const { return input_.size(); }

private:
    Next TakeRequest();
    Next ReadHead();
    Next ReadBody();
    // Whether the bytes of the body are all buffered (or it breaks a rule).
    bool BodyBuffered();
    // A read that gave no request: its refusal goes out (or nothing does) and
    // the connection ends after it. False for a request read whole.
    bool EndsHere(THttpRequestReader::Outcome outcome);
    Next Dispatch();
    void Respond(THttpRequest& request, THttpRequest& response);
    void Refuse();
    void Consume(std::size_t bytes);
    void TakeInterim();

    Hooks hooks_;
    std::string peerAddress_;
    std::string input_;
    bool inputEnded_ = false;
    std::string output_;
    std::size_t outputSent_ = 0;
    std::unique_ptr<THttpBodyPump> body_;
    bool sendsFiles_ = false;
    std::function<void()> bodyWake_;
    bool closeAfterOutput_ = false;
    bool aside_ = false;

    // The request being read: its reader (which keeps the framing between
    // head and body) and scanners.
    enum class Reading { Head, Body, Ready } reading_ = Reading::Head;
    THttpHeadScanner headScanner_;
    std::optional<THttpChunkScanner> chunkScanner_;
    std::size_t bodyLength_ = 0;  // bytes of a whole chunked body
    std::unique_ptr<THttpRequest> request_, response_;
    // The reader takes each half from memory; its own source stays empty,
    // and the interim answer to an expectation goes to `interim_`.
    platform::StringLineSource noSource_{std::string()};
    platform::StringSink interim_;
    std::unique_ptr<THttpRequestReader> reader_;
};
