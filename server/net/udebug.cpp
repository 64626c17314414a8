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

// The messages of this thread's open batch; null while none is open.
thread_local std::string* openBatch = nullptr;

}  // namespace

void LogLine(std::string_view text) {
    if (openBatch) {
        AppendMessage(*openBatch, text);
        return;
    }
    std::string out;
    out.reserve(text.size() + 1);
    AppendMessage(out, text);
    Write(out);
}

void LogLines(std::initializer_list<std::string_view> messages) {
    if (openBatch) {
        for (std::string_view text : messages) AppendMessage(*openBatch, text);
        return;
    }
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

// ---- TLogBatch ---------------------------------------------------------------

namespace {

// The batch text of a worker thread: its room is reused from request to
// request.
thread_local std::string batchText;

}  // namespace

TLogBatch::TLogBatch() : outermost_(openBatch == nullptr) {
    if (!outermost_) return;
    batchText.clear();
    openBatch = &batchText;
}

TLogBatch::~TLogBatch() {
    if (!outermost_) return;
    openBatch = nullptr;
    if (!batchText.empty()) platform::WriteStandardOutput(batchText);
    batchText.clear();
}

void FlushLogBatch() {
    if (openBatch == nullptr || batchText.empty()) return;
    struct Emptied {
        ~Emptied() { batchText.clear(); }
    } emptied;
    try {
        Write(batchText);
    } catch (const EInOutError&) {
        // The log is lost, not the response.
    }
}

void TLogBatch::Flush() {
    if (!outermost_ || batchText.empty()) return;
    // Written or not, the messages are not written a second time.
    struct Emptied {
        ~Emptied() { batchText.clear(); }
    } emptied;
    Write(batchText);
}
