#include "server/net/udebug.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "platform/Console.h"

namespace {

// A message ends at its first zero byte and is followed by a line break.
void AppendMessage(std::string& out, std::string_view text) {
    const std::size_t zero = text.find('\0');
    if (zero != std::string_view::npos) text = text.substr(0, zero);
    out.append(text);
    out += '\n';
}

// The console's lines in the order they were logged. The lines of requests
// wait here a moment and leave many at a time from a writer thread of their
// own, so that a request costs no system call for its log; any other line is
// written at once, after all that waits before it.
class TConsoleLog;
TConsoleLog& ConsoleLog();

class TConsoleLog {
public:
    // Takes `text` (leaving it empty) to be written soon. Never waits for a
    // lock: loop threads queue side by side.
    void Queue(std::string& text) {
        auto node = std::make_unique<Node>();
        node->text.swap(text);
        Node* before = queued_.load(std::memory_order_relaxed);
        do node->next = before;
        while (
            !queued_.compare_exchange_weak(before, node.get(), std::memory_order_release, std::memory_order_relaxed));
        node.release();  // the queue owns it now
        if (before == nullptr) WakeWriter();
    }

    // Writes what waits and then `text`, now; false when standard output
    // could not take them.
    bool WriteNow(std::string_view text) {
        std::lock_guard<std::mutex> writing(writeLock_);
        std::string out = TakeQueued();
        out.append(text);
        return out.empty() || platform::WriteStandardOutput(out);
    }

    bool WriteQueued() { return WriteNow({}); }

private:
    struct Node {
        std::string text;
        Node* next = nullptr;
    };

    // Lines gather this long before the writer takes them: under load one
    // write carries the lines of many requests.
    static constexpr auto Linger = std::chrono::milliseconds(10);

    // The queued texts, oldest first, joined; the queue is empty after.
    std::string TakeQueued() {
        std::unique_ptr<Node> oldest;
        for (Node* node = queued_.exchange(nullptr, std::memory_order_acquire); node != nullptr;) {
            std::unique_ptr<Node> taken(node);
            node = taken->next;
            taken->next = oldest.release();
            oldest = std::move(taken);
        }
        std::string out;
        while (oldest) {
            out.append(oldest->text);
            oldest.reset(oldest->next);
        }
        return out;
    }

    // The queue was empty: the writer (started now if need be) has work, or
    // with no writer the text is written here.
    void WakeWriter() {
        bool writeHere = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            queuedSinceWake_ = true;
            if (!writerRuns_ && !StartWriter()) writeHere = true;
        }
        if (writeHere)
            WriteQueued();
        else
            wake_.notify_one();
    }

    // Under lock_.
    bool StartWriter() {
        if (stopped_) return false;
        try {
            writer_ = std::thread([this] { RunWriter(); });
        } catch (const std::system_error&) {
            stopped_ = true;
            return false;
        }
        writerRuns_ = true;
        std::atexit([] { ConsoleLog().StopWriter(); });
        return true;
    }

    void RunWriter() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return queuedSinceWake_ || stopping_; });
            if (stopping_) return;
            wake_.wait_for(guard, Linger, [this] { return stopping_; });
            queuedSinceWake_ = false;
            guard.unlock();
            WriteQueued();  // a failed write is dropped: the log is lost, not the service
            guard.lock();
        }
    }

    void StopWriter() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
            stopped_ = true;
            writerRuns_ = false;
        }
        wake_.notify_one();
        if (writer_.joinable()) writer_.join();
        WriteQueued();
    }

    std::atomic<Node*> queued_{nullptr};  // newest first
    std::mutex writeLock_;                // one write at a time, so that the order holds
    std::mutex lock_;
    std::condition_variable wake_;
    std::thread writer_;
    bool queuedSinceWake_ = false;  // under lock_
    bool writerRuns_ = false;       // under lock_
    bool stopping_ = false;         // under lock_
    bool stopped_ = false;          // under lock_: queued lines are written at once from here on
};

TConsoleLog& ConsoleLog() {
    // Never destroyed: a line logged while the program's other objects are
    // torn down still has somewhere to go. What waits at exit is written by
    // the exit handler.
    union Holder {
        Holder() : log() {}
        ~Holder() {}
        TConsoleLog log;
    };
    static Holder holder;
    return holder.log;
}

// One write: requests on other connections go on while this one is written,
// and the system keeps each write whole.
void Write(const std::string& out) {
    if (!ConsoleLog().WriteNow(out)) throw EInOutError("I/O error writing to standard output");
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
    if (!batchText.empty()) ConsoleLog().Queue(batchText);
}

void FlushLogBatch() {
    if (openBatch == nullptr || batchText.empty()) return;
    ConsoleLog().Queue(batchText);
}

void WriteQueuedLog() {
    ConsoleLog().WriteQueued();
}

void TLogBatch::Flush() {
    if (!outermost_ || batchText.empty()) return;
    // Written or not, the messages are not written a second time.
    struct Emptied {
        ~Emptied() { batchText.clear(); }
    } emptied;
    Write(batchText);
}
