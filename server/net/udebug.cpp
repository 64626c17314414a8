#include "server/net/udebug.h"

#include <cstdarg>
#include <cstdio>
#include <string>

#include "platform/Console.h"

namespace {

// A message ends at its first zero byte and is followed by a line break.
void AppendMessage(std::string& out, std::string_view text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    out.append(text);
    out += '\n';
}

// One write and no lock: requests on other connections go on while this one
// is written, and the system keeps each write whole.
void Write(const std::string& out) {
    if (!platform::WriteStandardOutput(out)) throw EInOutError("I/O error writing to standard output");
}

}  // namespace

void LogLine(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 1);
    AppendMessage(out, text);
    Write(out);
}

void LogLines(std::initializer_list<std::string_view> messages) {
    std::string out;
    for (std::string_view text : messages) AppendMessage(out, text);
    Write(out);
}

void LogFormat(const char* format, ...) {
    // Most messages fit the stack buffer, so the format is filled only once.
    char small[512];
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0 && static_cast<std::size_t>(needed) < sizeof small) {
        text.assign(small, static_cast<std::size_t>(needed));
    } else if (needed > 0) {
        text.resize(static_cast<std::size_t>(needed));
        std::vsnprintf(text.data(), text.size() + 1, format, args);
    }
    va_end(args);
    LogLine(text);
}
