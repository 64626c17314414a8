#pragma once
// Console log of the server: plain lines on standard output, no levels.

#include <initializer_list>
#include <string_view>

#include "common/Exceptions.h"

VIREON_DECLARE_ERROR(EInOutError, Exception);

// Writes the text (up to its first zero byte) and a line break as one write,
// so that messages of concurrent requests never mix inside a message.
// Throws EInOutError when standard output cannot be written. While a
// TLogBatch is open on the calling thread, the message joins that batch
// instead.
void LogLine(std::string_view text);

// Writes the messages in order, each like LogLine, in one write together.
void LogLines(std::initializer_list<std::string_view> messages);

// Fills the printf-style format with the arguments, then writes it like LogLine.
void LogFormat(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

// Writes what the thread's open batch holds so far (nothing without one):
// a connection does so before it sends a response, so that a later request's
// lines never come before those of the request it answers. A failed write is
// dropped.
void FlushLogBatch();

// Holds the messages its thread logs from its construction on and writes
// them in order in one write, at Flush or at its end: the messages of one
// request cost one system call, made after its response has gone out. A
// batch opened while another is open on the same thread leaves the messages
// to the outer one.
class TLogBatch {
public:
    TLogBatch();
    // Writes what is still held; a failed write is dropped here.
    ~TLogBatch();
    TLogBatch(const TLogBatch&) = delete;
    TLogBatch& operator=(const TLogBatch&) = delete;

    // Writes what is held so far; throws EInOutError like LogLine.
    void Flush();

private:
    bool outermost_;
};
