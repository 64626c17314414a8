#include "server/net/udebug.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace {

void WriteMessage(std::string_view text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    std::string message;
    message.reserve(text.size() + 1);
    message.append(text);
    message += '\n';
    // One fwrite per message: the stream's own lock keeps it whole.
    const std::size_t written = std::fwrite(message.data(), 1, message.size(), stdout);
    if (written != message.size() || std::fflush(stdout) != 0)
        throw EInOutError("I/O error writing to standard output");
}

}  // namespace

void LogLine(std::string_view text) { WriteMessage(text); }

void LogFormat(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    const int needed = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    if (needed > 0) {
        std::vector<char> buf(static_cast<std::size_t>(needed) + 1);
        std::vsnprintf(buf.data(), buf.size(), format, args);
        text.assign(buf.data(), static_cast<std::size_t>(needed));
    }
    va_end(args);
    WriteMessage(text);
}
