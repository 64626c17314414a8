#include "server/net/HttpBodyPump.h"

#include <algorithm>
#include <cstdio>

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

void THttpBodyPump::Finish(std::string& out) {
    if (chunked_) out += "0\r\n\r\n";
    done_ = true;
}

bool THttpBodyPump::FileNext() {
    if (done_ || chunked_ || remaining_ < 0 || !stream_) return false;
    if (runs_) {
        run_ = runs_->NextFileRun();
        run_.Count = std::min(run_.Count, remaining_);
        if (run_.Count <= 0) run_.File = nullptr;
    }
    return File() != nullptr;
}

platform::FileStream* THttpBodyPump::File() const {
    if (done_ || chunked_ || remaining_ < 0) return nullptr;
    if (runs_) return run_.File;
    return dynamic_cast<platform::FileStream*>(stream_.get());
}

bool THttpBodyPump::FileSent(std::int64_t bytes) {
    if (bytes <= 0) {
        done_ = true;
        return false;
    }
    remaining_ -= bytes;
    if (runs_) {
        runs_->FileRunSent(bytes);
        run_ = {};
    }
    if (remaining_ <= 0) done_ = true;
    return true;
}
