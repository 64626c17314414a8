#pragma once
// Console log of the server: plain lines on standard output, no levels.

#include <string_view>

#include "common/Exceptions.h"

VIREON_DECLARE_ERROR(EInOutError, Exception);

// Writes the text (up to its first zero byte) and a line break as one write,
// so that messages of concurrent requests never mix inside a message.
// Throws EInOutError when standard output cannot be written.
void LogLine(std::string_view text);

// Fills the printf-style format with the arguments, then writes it like LogLine.
void LogFormat(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
