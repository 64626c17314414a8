/*
 * Buffers received bytes and hands them out from the front, as lines or as counted bytes. A
 * receive fills the space from ReceiveSpace, Commit appends what came, and TakeLine or TakeInto
 * moves pos_ past what it hands out. Spent bytes stay in front of pos_ until Compact removes them.
 */
#include "platform/LineBuffer.h"

#include <algorithm>

namespace platform {

LineBuffer::Scan LineBuffer::TakeLine(std::size_t maxLength, std::string& line) {
    // Starts behind the bytes already searched, so a line arriving in small pieces is not
    // rescanned from its start.
    std::size_t lf = buffer_.find('\n', pos_ + scanned_);
    if (lf != std::string::npos) {
        std::size_t length = lf - pos_;
        if (length > 0 && buffer_[lf - 1] == '\r') --length;
        if (length <= maxLength) {
            line.assign(buffer_, pos_, length);
            pos_ = lf + 1;
            scanned_ = 0;
            if (pos_ == buffer_.size()) Compact();
            return Scan::Line;
        }
    } else {
        scanned_ = Size();
        // With maxLength 4, five bytes without LF may still be "abcd" and a CR; a sixth is too
        // many.
        if (scanned_ <= maxLength + 1) return Scan::NeedMore;
    }
    buffer_.clear();
    buffer_.shrink_to_fit();
    pos_ = scanned_ = 0;
    return Scan::TooLong;
}

std::size_t LineBuffer::TakeInto(std::string& out, std::size_t n) {
    std::size_t taken = std::min(n, Size());
    out.append(buffer_, pos_, taken);
    pos_ += taken;
    // scanned_ counts from pos_, which has just moved.
    scanned_ = 0;
    if (pos_ == buffer_.size()) Compact();
    return taken;
}

char* LineBuffer::ReceiveSpace() {
    Compact();
    // Left uninitialised: a receive writes only the bytes that came, so an
    // idle connection holds one touched page of it, not the whole chunk.
    if (!scratch_) scratch_ = std::make_unique_for_overwrite<char[]>(ReceiveChunk);
    return scratch_.get();
}

void LineBuffer::Commit(std::size_t received) {
    // Needs an earlier ReceiveSpace, which allocates scratch_.
    buffer_.append(scratch_.get(), received);
}

void LineBuffer::Clear() {
    buffer_.clear();
    pos_ = scanned_ = 0;
}

void LineBuffer::Compact() {
    if (pos_ == 0) return;
    if (pos_ >= buffer_.size()) {
        buffer_.clear();
    } else {
        buffer_.erase(0, pos_);
    }
    pos_ = 0;
}

}  // namespace platform
