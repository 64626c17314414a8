#pragma once
// The output of a server the controller started. A thread of its own reads it
// as it comes, so that the server never waits for room in the pipe, and keeps
// only what tells why the server ended: its last line.

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/Process.h"

class ServerOutput {
public:
    // Output kept of a line that has no end yet: enough for any error line.
    static constexpr std::size_t MaxLineKept = 4096;

    explicit ServerOutput(platform::OutputPipe pipe);
    // Waits for the pipe's end, which comes when the server has ended.
    ~ServerOutput();
    ServerOutput(const ServerOutput&) = delete;
    ServerOutput& operator=(const ServerOutput&) = delete;

    // Waits up to timeoutMs for the pipe's end (the last bytes may still be on
    // their way when the process has ended), then gives the text after the last
    // line break, or the last non-empty line when that is empty; without a
    // line break the text read so far. Empty when nothing was written.
    std::string LastLine(int timeoutMs);

    // The rule of LastLine for `bytes` read on top of `tail` and `lastLine`.
    static void Keep(std::string_view bytes, std::string& tail, std::string& lastLine);

private:
    void ReadToEnd();

    platform::OutputPipe pipe_;
    std::mutex lock_;  // guards what follows
    std::condition_variable ended_;
    bool done_ = false;
    std::string tail_;  // what followed the last line break
    std::string lastLine_;
    std::thread reader_;  // last: it starts once the rest is ready
};
