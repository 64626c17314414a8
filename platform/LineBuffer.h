#pragma once
// The receive buffer of a socket: bytes as they arrive, handed out as lines
// ending in LF (or CR LF) or as counted bytes.

#include <cstddef>
#include <memory>
#include <string>

namespace platform {

class LineBuffer {
public:
    // Most bytes one receive call hands over.
    static constexpr std::size_t ReceiveChunk = 32768;

    enum class Scan { Line, NeedMore, TooLong };

    // Takes the next line, without its terminator, when a whole one is
    // buffered. NeedMore: no line end yet and still within maxLength (one more
    // byte may be the CR of the terminator). TooLong: the line exceeds
    // maxLength; everything buffered is dropped, since the rest of the stream
    // cannot be read as lines any more.
    Scan TakeLine(std::size_t maxLength, std::string& line);

    // Appends up to n buffered bytes to `out`; returns how many.
    std::size_t TakeInto(std::string& out, std::size_t n);

    std::size_t Size() const { return buffer_.size() - pos_; }

    // Room for one receive of up to ReceiveChunk bytes; Commit appends the
    // bytes the receive put there.
    char* ReceiveSpace();
    void Commit(std::size_t received);

    void Clear();

private:
    void Compact();

    std::string buffer_;  // received bytes; those before pos_ are handed out
    std::size_t pos_ = 0;
    std::size_t scanned_ = 0;          // bytes after pos_ known to hold no LF
    std::unique_ptr<char[]> scratch_;  // what one receive call fills
};

}  // namespace platform
