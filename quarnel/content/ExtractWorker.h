// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Text extraction in a process of its own (ExtractService.h), so that a
// document that crashes or hangs an extractor costs that document and
// nothing more: the answer to each request is awaited within a time limit;
// when the process crashes, runs over the limit (it is killed) or answers
// garbage, that document gets a failure with the reason and the next request
// starts a fresh process.
//
// One thread asks (Extract); Cancel may come from any thread.

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Process.h"
#include "quarnel/content/ExtractFrames.h"
#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::content {

struct ExtractWorkerOptions {
    // The program and its arguments; empty: quarnel itself with
    // ExtractServiceSwitch.
    std::string Program;
    std::vector<std::string> Arguments;
    std::chrono::milliseconds TimeLimit{30000};
    // A longer text makes the answer garbage.
    std::size_t MaxText = extract::ExtractLimits{}.MaxOutput;
};

class ExtractWorker {
public:
    explicit ExtractWorker(ExtractWorkerOptions options = {});
    // Ends the process: its input closed, killed if it does not end soon.
    ~ExtractWorker();
    ExtractWorker(const ExtractWorker&) = delete;
    ExtractWorker& operator=(const ExtractWorker&) = delete;

    // The text of the document at `hostPath`.
    extract::ExtractResult Extract(const std::string& hostPath) { return Ask(RequestKind::Extract, hostPath); }
    // Any request, the tests' too.
    extract::ExtractResult Ask(RequestKind kind, std::string_view payload);
    // Abandons the request under way (its process is killed) and every later
    // one: they fail at once. For a prompt stop.
    void Cancel();
    // Processes started so far.
    unsigned Starts() const { return starts_; }

private:
    bool EnsureProcess();
    // Sends the request, to a fresh process when the one there has ended.
    bool Send(const std::string& request);
    extract::ExtractResult AwaitAnswer();
    // Kills the process and lets go of it.
    void EndProcess();

    ExtractWorkerOptions options_;
    std::mutex processMutex_;  // guards process_ against Cancel
    platform::ProcessHandle process_;
    platform::OutputPipe output_;
    std::atomic<bool> cancelled_{false};
    unsigned starts_ = 0;
};

}  // namespace quarnel::content
