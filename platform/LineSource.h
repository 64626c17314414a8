#pragma once
// Where a request is read from: lines and counted bytes. Errors never raise:
// every read leaves a last-error code (0 = none). A connected TcpSocket is
// one source; StringLineSource reads bytes held in memory.

#include <cstddef>
#include <string>
#include <utility>

namespace platform {

// Last-error codes that are the same on every host. Other failures carry the
// host's own error number.
constexpr int ErrTimeout = 10060;      // no data within the time limit
constexpr int ErrLineTooLong = 10040;  // a line exceeded the reader's limit
constexpr int ErrClosed = 10058;       // peer closed, or the socket was closed

class LineSource {
public:
    virtual ~LineSource() = default;
    // Reads up to CR LF (the terminator is removed; a lone LF ends a line
    // too). On time-out, failure or a line longer than maxLength: empty text
    // and an error code.
    virtual std::string RecvLine(int timeoutMs, std::size_t maxLength) = 0;
    // Reads exactly n bytes; a short result plus an error code on failure.
    virtual std::string RecvExact(std::size_t n, int timeoutMs) = 0;
    virtual int LastError() const = 0;
};

// A source over a fixed string of bytes; its end reads like a closed peer.
class StringLineSource final : public LineSource {
public:
    explicit StringLineSource(std::string data) : data_(std::move(data)) {}

    std::string RecvLine(int, std::size_t maxLength) override {
        lastError_ = 0;
        const std::size_t lf = data_.find('\n', pos_);
        // A line longer than the limit is too long before it ends (one more
        // byte could still be the CR of its terminator).
        if (lf == std::string::npos) return Fail(data_.size() - pos_ > maxLength + 1 ? ErrLineTooLong : ErrClosed);
        std::size_t length = lf - pos_;
        if (length > 0 && data_[lf - 1] == '\r') --length;
        // Like a socket, a line too long spoils the rest of the stream.
        if (length > maxLength) return Fail(ErrLineTooLong);
        std::string line = data_.substr(pos_, length);
        pos_ = lf + 1;
        return line;
    }
    std::string RecvExact(std::size_t n, int) override {
        lastError_ = 0;
        std::string bytes = data_.substr(pos_, n);
        pos_ += bytes.size();
        if (bytes.size() < n) lastError_ = ErrClosed;
        return bytes;
    }
    int LastError() const override { return lastError_; }
    // The bytes not read yet.
    std::string Rest() const { return data_.substr(pos_); }

private:
    std::string Fail(int error) {
        lastError_ = error;
        pos_ = data_.size();
        return {};
    }

    std::string data_;
    std::size_t pos_ = 0;
    int lastError_ = 0;
};

}  // namespace platform
