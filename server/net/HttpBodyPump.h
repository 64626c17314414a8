#pragma once
// THttpBodyPump: the body of a response after its head, handed out piece by
// piece as the connection can take it: so a loop that serves many
// connections never waits for one peer, and a large body is never held in
// memory. A file of known length, or the runs of files a stream is made of
// (IFileRunSource), may instead go to the host's own file sending (FileNext,
// File, FileSent). In a chunked body a run is a chunk of its own: its head,
// which announces the run's whole length, and its end come from Fill; a run
// that then sends fewer bytes (the file shrank) breaks the framing, so the
// body fails without its last chunk.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/FileStream.h"
#include "platform/Stream.h"
#include "server/net/FileRunSource.h"

class THttpBodyPump {
public:
    // The data of one chunk of a stream body, at most.
    static constexpr std::size_t ChunkSize = 16384;

    // A text body.
    THttpBodyPump(std::string text, bool chunked);
    // A stream body of `size` bytes from the stream's position (-1: to its
    // end, which only chunked coding can frame).
    THttpBodyPump(std::unique_ptr<platform::Stream> stream, std::int64_t size, bool chunked);

    bool Done() const { return done_; }
    // Whether the next piece can be had without waiting (a stream's bytes may
    // be in the making on another thread). If not, `wake` is called once,
    // from any thread, when it can.
    bool Ready(std::function<void()> wake) { return done_ || !runs_ || runs_->Ready(std::move(wake)); }
    // Appends the next piece (framed when chunked) to `out`: at most `limit`
    // bytes of a stream, a text body whole. False when the stream failed or ended before the
    // length the head announced: what is out is all there is, and the
    // connection has to end after it.
    bool Fill(std::string& out, std::size_t limit);
    // Whether the host may send the next bytes by itself, from File(): a
    // stream body of known length, not chunked, that is a file, or a stream
    // whose next bytes are a run of one. When chunked, a run newly found is
    // not ready until Fill has put out its chunk's head.
    bool FileNext();
    // The file FileNext found (null without one) and how many of its bytes
    // to send from its position.
    platform::FileStream* File() const;
    std::int64_t FileCount() const { return runs_ ? run_.Count - runSent_ : remaining_; }
    // Bytes of File() the host has sent (its position has moved past them);
    // 0 means the file ended early, which ends the body as failed.
    bool FileSent(std::int64_t bytes);
    std::int64_t Remaining() const { return remaining_; }

private:
    bool FillFromStream(std::string& out, std::size_t limit);
    bool FillChunkedRun(std::string& out, std::size_t limit);
    bool ChunkedRunNext();
    bool RunOpen() const { return run_.File != nullptr; }
    void Finish(std::string& out);

    std::string text_;
    std::size_t textSent_ = 0;
    std::unique_ptr<platform::Stream> stream_;
    IFileRunSource* runs_ = nullptr;  // the stream, when it is made of runs
    IFileRunSource::Run run_;
    std::int64_t runSent_ = 0;    // bytes of run_ sent so far
    bool runHeadOut_ = false;     // chunked: the run's chunk head is out
    bool runEndDue_ = false;      // chunked: a run sent whole awaits its chunk's end
    std::int64_t remaining_ = 0;  // -1: until the stream ends
    bool chunked_;
    bool done_ = false;
};
