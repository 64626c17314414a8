#include "server/net/HttpBodyPump.h"

#include <algorithm>
#include <cstdio>
#include <utility>

namespace {

std::string HexSizeLine(std::size_t n) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%zX\r\n", n);
    return buf;
}

}  // namespace

THttpBodyPump::THttpBodyPump(std::string text, bool chunked)
    : text_(std::move(text)), remaining_(static_cast<std::int64_t>(text_.size())), chunked_(chunked) {
    done_ = text_.empty() && !chunked_;
}

THttpBodyPump::THttpBodyPump(std::unique_ptr<platform::Stream> stream, std::int64_t size, bool chunked)
    : stream_(std::move(stream)), remaining_(size), chunked_(chunked) {
    runs_ = dynamic_cast<IFileRunSource*>(stream_.get());
    done_ = remaining_ == 0 && !chunked_;
}

bool THttpBodyPump::Fill(std::string& out, std::size_t limit) {
    if (done_) return true;
    if (stream_) return FillFromStream(out, limit);
    // Text is in memory already: it goes as one piece (one chunk).
    const std::size_t piece = text_.size() - textSent_;
    if (piece > 0) {
        if (chunked_) out += HexSizeLine(piece);
        out.append(text_, textSent_, piece);
        if (chunked_) out += "\r\n";
        textSent_ += piece;
        remaining_ -= static_cast<std::int64_t>(piece);
    }
    if (textSent_ == text_.size()) Finish(out);
    return true;
}

bool THttpBodyPump::FillFromStream(std::string& out, std::size_t limit) {
    if (chunked_ && runs_) {
        if (std::exchange(runEndDue_, false)) out += "\r\n";
        if (RunOpen()) return FillChunkedRun(out, limit);
    }
    // Chunks of a stream keep to one size whatever the reader's piece.
    std::size_t piece = chunked_ ? std::min(limit, ChunkSize) : limit;
    if (remaining_ >= 0) piece = static_cast<std::size_t>(std::min<std::int64_t>(remaining_, piece));
    if (piece == 0) {
        Finish(out);
        return true;
    }
    const std::size_t frameAt = out.size();
    if (chunked_) out += HexSizeLine(piece);  // rewritten below when fewer come
    const std::size_t dataAt = out.size();
    out.resize(dataAt + piece);
    const std::int64_t n = stream_->Read(out.data() + dataAt, static_cast<std::int64_t>(piece));
    out.resize(dataAt + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
    if (n < 0 || (n == 0 && remaining_ > 0)) {
        // Failed, or shorter than its head said: the peer cannot tell, so the
        // connection ends after what is out.
        out.resize(frameAt);
        done_ = true;
        return false;
    }
    if (n == 0) {
        out.resize(frameAt);
        Finish(out);
        return true;
    }
    if (chunked_) {
        out.replace(frameAt, dataAt - frameAt, HexSizeLine(static_cast<std::size_t>(n)));
        out += "\r\n";
    }
    if (remaining_ > 0) remaining_ -= n;
    if (remaining_ == 0) Finish(out);
    return true;
}

// A run's chunk: its head, announcing the run whole; its bytes, read here
// only when the host did not send them; its end.
bool THttpBodyPump::FillChunkedRun(std::string& out, std::size_t limit) {
    if (!runHeadOut_) {
        out += HexSizeLine(static_cast<std::size_t>(run_.Count));
        runHeadOut_ = true;
        return true;
    }
    if (runSent_ < run_.Count) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::int64_t>(run_.Count - runSent_, limit));
        const std::size_t at = out.size();
        out.resize(at + piece);
        const std::int64_t n = run_.File->Read(out.data() + at, static_cast<std::int64_t>(piece));
        out.resize(at + static_cast<std::size_t>(std::max<std::int64_t>(n, 0)));
        // The head announced more than the file gives: only ending the
        // connection tells the peer.
        if (n <= 0) {
            done_ = true;
            return false;
        }
        runs_->FileRunSent(n);
        runSent_ += n;
        if (runSent_ < run_.Count) return true;
    }
    out += "\r\n";
    run_ = {};
    runHeadOut_ = false;
    return true;
}

void THttpBodyPump::Finish(std::string& out) {
    if (chunked_) out += "0\r\n\r\n";
    done_ = true;
}

bool THttpBodyPump::FileNext() {
    if (done_ || !stream_) return false;
    if (chunked_) return ChunkedRunNext();
    if (remaining_ < 0) return false;
    if (runs_) {
        run_ = runs_->NextFileRun();
        run_.Count = std::min(run_.Count, remaining_);
        if (run_.Count <= 0) run_.File = nullptr;
    }
    return File() != nullptr;
}

// A run whose chunk head is out goes on; one sent whole is ended (by the next
// Fill), and the next is looked for: its head goes out with that end.
bool THttpBodyPump::ChunkedRunNext() {
    if (!runs_) return false;
    if (RunOpen() && runHeadOut_) {
        if (runSent_ < run_.Count) return true;
        run_ = {};
        runHeadOut_ = false;
        runEndDue_ = true;
    }
    if (!RunOpen()) {
        run_ = runs_->NextFileRun();
        if (run_.Count <= 0) run_ = {};
        runSent_ = 0;
    }
    return false;
}

platform::FileStream* THttpBodyPump::File() const {
    if (done_) return nullptr;
    if (chunked_) return runHeadOut_ && runSent_ < run_.Count ? run_.File : nullptr;
    if (remaining_ < 0) return nullptr;
    if (runs_) return run_.File;
    return dynamic_cast<platform::FileStream*>(stream_.get());
}

bool THttpBodyPump::FileSent(std::int64_t bytes) {
    if (bytes <= 0) {
        done_ = true;
        return false;
    }
    if (runs_) runs_->FileRunSent(bytes);
    if (chunked_) {
        runSent_ += bytes;
        return true;
    }
    remaining_ -= bytes;
    if (runs_) run_ = {};
    if (remaining_ <= 0) done_ = true;
    return true;
}
