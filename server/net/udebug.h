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

// Passes what the thread's open batch holds so far (nothing without one) to
// the console's queue: a connection does so before it sends a response, so
// that a later request's lines never come before those of the request it
// answers. The queue is written a moment later by a thread of its own, many
// requests in one write; a failed write is dropped.
void FlushLogBatch();

// Writes what waits in the console's queue, now.
void WriteQueuedLog();

// Holds the messages its thread logs from its construction on and passes
// them on in order, together: to the console's queue at its end, or written
// at once by Flush. So the messages of a request cost no system call of its
// own. A batch opened while another is open on the same thread leaves the
// messages to the outer one. A message logged with no batch open is written
// at once, after everything queued before it.
class TLogBatch {
public:
    TLogBatch();
    // Queues what is still held.
    ~TLogBatch();
    TLogBatch(const TLogBatch&) = delete;
    TLogBatch& operator=(const TLogBatch&) = delete;

    // Writes what is held so far; throws EInOutError like LogLine.
    void Flush();

private:
    bool outermost_;
};
