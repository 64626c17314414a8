#include "server/net/HttpScanners.h"

#include <algorithm>

#include "platform/AsciiText.h"
#include "server/net/HttpFraming.h"

namespace {

// A line longer than this is refused by the reader (with its terminator).
constexpr std::size_t LongestLine = std::max(HttpLimits::MaxRequestLineLength, HttpLimits::MaxHeaderLineLength) + 2;

std::string_view WithoutCr(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

}  // namespace

// ---- THttpHeadScanner ----------------------------------------------------------

bool THttpHeadScanner::Ready(std::string_view buffered) {
    for (std::size_t lf = buffered.find('\n', scanned_); lf != std::string_view::npos;
         lf = buffered.find('\n', scanned_)) {
        const std::string_view line = WithoutCr(buffered.substr(lineStart_, lf - lineStart_));
        scanned_ = lineStart_ = lf + 1;
        if (!line.empty()) {
            // An ended line over the limit is refused as well (414 or 431),
            // without waiting for the end of the head.
            if (line.size() > (lines_ == 0 ? HttpLimits::MaxRequestLineLength : HttpLimits::MaxHeaderLineLength))
                return true;
            // The reader refuses a head of too many lines (431) at the first
            // line past the limit.
            if (++lines_ > HttpLimits::MaxHeaderLines + 1) return true;
            continue;
        }
        if (lines_ == 0 && !skippedEmpty_) {
            skippedEmpty_ = true;
            continue;
        }
        headLength_ = lineStart_;
        return true;
    }
    scanned_ = buffered.size();
    // A line that has not ended within the limit is refused (414 or 431).
    return buffered.size() - lineStart_ > LongestLine;
}

// ---- THttpChunkScanner ---------------------------------------------------------

bool THttpChunkScanner::NextLine(std::string_view buffered, std::string_view& line) {
    const std::size_t lf = buffered.find('\n', scanned_);
    if (lf == std::string_view::npos) {
        if (buffered.size() - scanned_ > LongestLine) {
            // The reader has to see the line to refuse it; without it, it
            // would find the body cut short and end without an answer.
            scanned_ = buffered.size();
            decided_ = true;
        }
        return false;
    }
    line = WithoutCr(buffered.substr(scanned_, lf - scanned_));
    scanned_ = lf + 1;
    // An ended line over the limit is refused as well: the rest of the body
    // is not awaited first.
    if (line.size() > HttpLimits::MaxHeaderLineLength) {
        decided_ = true;
        return false;
    }
    return true;
}

bool THttpChunkScanner::TakeSizeLine(std::string_view line) {
    std::size_t digits = 0;
    std::int64_t size = 0;
    for (; digits < line.size() && platform::HexDigitValue(line[digits]) >= 0; ++digits) {
        size = size * 16 + platform::HexDigitValue(line[digits]);
        if (size > maxLength_ - total_) return false;  // refused with 413
    }
    if (digits == 0) return false;  // refused with 400
    total_ += size;
    dataLeft_ = size;
    part_ = size == 0 ? Part::Trailer : Part::Data;
    return true;
}

bool THttpChunkScanner::Ready(std::string_view buffered) {
    std::string_view line;
    while (!decided_) {
        switch (part_) {
        case Part::SizeLine:
            if (!NextLine(buffered, line)) return decided_;
            if (!TakeSizeLine(line)) decided_ = true;
            break;
        case Part::Data: {
            const auto step = static_cast<std::size_t>(
                std::min<std::int64_t>(dataLeft_, static_cast<std::int64_t>(buffered.size() - scanned_)));
            scanned_ += step;
            dataLeft_ -= static_cast<std::int64_t>(step);
            if (dataLeft_ > 0) return false;
            part_ = Part::DataEnd;
            break;
        }
        case Part::DataEnd:
            if (!NextLine(buffered, line)) return decided_;
            if (!line.empty()) decided_ = true;  // refused with 400
            part_ = Part::SizeLine;
            break;
        case Part::Trailer:
            if (!NextLine(buffered, line)) return decided_;
            if (line.empty() || ++trailerLines_ > HttpLimits::MaxHeaderLines) decided_ = true;
            break;
        }
    }
    return true;
}
