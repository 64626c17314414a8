/*
 * Drains the server's output on a reader thread, which shares the unfinished line and the last
 * finished one with LastLine under lock_.
 */
#include "tray/ServerOutput.h"

#include <chrono>
#include <utility>

ServerOutput::ServerOutput(platform::OutputPipe pipe) : pipe_(std::move(pipe)), reader_([this] { ReadToEnd(); }) {}

ServerOutput::~ServerOutput() {
    reader_.join();
}

std::string ServerOutput::LastLine(int timeoutMs) {
    std::unique_lock<std::mutex> hold(lock_);
    ended_.wait_for(hold, std::chrono::milliseconds(timeoutMs), [this] { return done_; });
    return !tail_.empty() ? tail_ : lastLine_;
}

void ServerOutput::Keep(std::string_view bytes, std::string& tail, std::string& lastLine) {
    for (char c : bytes) {
        if (c == '\n') {
            // Empty lines do not replace lastLine: "a\r\n\r\n" leaves "a".
            if (!tail.empty()) lastLine = std::move(tail);
            tail.clear();
        } else if (c != '\r' && tail.size() < MaxLineKept) {
            tail += c;
        }
    }
}

void ServerOutput::ReadToEnd() {
    while (auto bytes = pipe_.Read(-1)) {
        // Locked only after Read returns, so LastLine can time out while the pipe is silent.
        std::lock_guard<std::mutex> hold(lock_);
        Keep(*bytes, tail_, lastLine_);
    }
    std::lock_guard<std::mutex> hold(lock_);
    done_ = true;
    ended_.notify_all();
}
