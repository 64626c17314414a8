#pragma once
// Where the next request ends in the bytes a connection has buffered so far,
// found without reading any of it twice: the reader then takes the request
// from memory in one go. A scanner only says when the reader can decide; the
// framing rules themselves (and every refusal) stay with the reader.

#include <cstddef>
#include <cstdint>
#include <string_view>

// The head: the request line and the header lines up to the empty line.
class THttpHeadScanner {
public:
    // Looks at the bytes buffered for the request (always the same start,
    // growing). True once the reader can decide on them: a whole head, or a
    // line or a count of lines the reader refuses anyway.
    bool Ready(std::string_view buffered);
    // The bytes taken by the head when Ready() is true because it is whole.
    std::size_t HeadLength() const { return headLength_; }

private:
    std::size_t scanned_ = 0;    // bytes looked at
    std::size_t lineStart_ = 0;  // where the line being scanned starts
    int lines_ = 0;              // the request line and the header lines
    bool skippedEmpty_ = false;  // one empty line before the request line is no request
    std::size_t headLength_ = 0;
};

// A chunked body: size lines, data, and the trailer lines up to the empty
// line (RFC 9112, 7.1).
class THttpChunkScanner {
public:
    explicit THttpChunkScanner(std::int64_t maxLength) : maxLength_(maxLength) {}
    // Looks at the body's bytes buffered so far (always the same start,
    // growing). True once the reader can decide: the body is whole, or it
    // breaks a rule or a limit.
    bool Ready(std::string_view buffered);
    // The bytes looked at: once Ready() is true for a whole body, its length.
    std::size_t Length() const { return scanned_; }

private:
    enum class Part { SizeLine, Data, DataEnd, Trailer };
    // One line from `scanned_` on; false when it has not ended yet.
    bool NextLine(std::string_view buffered, std::string_view& line);
    bool TakeSizeLine(std::string_view line);

    std::int64_t maxLength_;
    std::int64_t total_ = 0;
    std::int64_t dataLeft_ = 0;
    std::size_t scanned_ = 0;
    int trailerLines_ = 0;
    Part part_ = Part::SizeLine;
    bool decided_ = false;
};
