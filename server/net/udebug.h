#pragma once
// Console log of the server: plain lines on standard output, no levels.

#include <initializer_list>
#include <string_view>

#include "common/Exceptions.h"

VIREON_DECLARE_ERROR(EInOutError, Exception);

// Writes the text (up to its first zero byte) and a line break as one write,
// so that messages of concurrent requests never mix inside a message.
// Throws EInOutError when standard output cannot be written.
void LogLine(std::string_view text);

// Writes the messages in order, each like LogLine, in one write together.
void LogLines(std::initializer_list<std::string_view> messages);

// Fills the printf-style format with the arguments, then writes it like LogLine.
void LogFormat(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
