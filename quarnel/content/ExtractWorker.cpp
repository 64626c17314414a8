// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ExtractWorker.h"

#include <optional>
#include <utility>

#include "platform/Deadline.h"
#include "quarnel/content/ExtractService.h"

namespace quarnel::content {
namespace {

using extract::ExtractResult;
using extract::ExtractStatus;

// How long a process whose input has ended may take to finish on its own.
constexpr int EndGraceMs = 1000;

ExtractResult Failure(std::string reason) {
    return {{}, ExtractStatus::Failed, std::move(reason)};
}

// 30000 ms gives "30 s", 1500 ms gives "1500 ms".
std::string Duration(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + " s" : std::to_string(ms) + " ms";
}

}  // namespace

ExtractWorker::ExtractWorker(ExtractWorkerOptions options) : options_(std::move(options)) {
    // Without a program, any arguments given are replaced too.
    if (options_.Program.empty()) {
        options_.Program = platform::OwnExecutablePath();
        options_.Arguments = {std::string(ExtractServiceSwitch)};
    }
}

ExtractWorker::~ExtractWorker() {
    std::lock_guard<std::mutex> guard(processMutex_);
    if (!process_) return;
    // The end of its input makes ServeRequests return, so an idle service ends by itself within
    // the grace time.
    process_.CloseInput();
    if (!process_.WaitForEnd(EndGraceMs)) process_.Terminate(1);
}

ExtractResult ExtractWorker::Ask(RequestKind kind, std::string_view payload) {
    if (cancelled_) return Failure("extraction stopped");
    if (payload.size() > MaxRequestPayload) return Failure("path too long");
    if (!Send(EncodeRequest(kind, payload))) return Failure("cannot start the extraction process");
    return AwaitAnswer();
}

void ExtractWorker::Cancel() {
    // Set before the lock is taken: EnsureProcess, which holds the same lock, either sees the flag
    // and starts nothing, or has already started the process that is terminated below.
    cancelled_ = true;
    std::lock_guard<std::mutex> guard(processMutex_);
    if (process_) process_.Terminate(1);
}

bool ExtractWorker::EnsureProcess() {
    std::lock_guard<std::mutex> guard(processMutex_);
    if (process_ && !process_.HasEnded()) return true;
    if (cancelled_) return false;
    platform::StartOptions start;
    start.hidden = true;
    start.capture = platform::Capture::Output;
    process_ = platform::StartProcess(options_.Program, options_.Arguments, start);
    if (!process_) return false;
    ++starts_;
    output_ = process_.TakeOutput();
    return true;
}

// A failed write drops the process, so that the second attempt starts a fresh one; a second
// failure gives up.
bool ExtractWorker::Send(const std::string& request) {
    // A process that has gone since the last answer (or was never started)
    // is replaced once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!EnsureProcess()) return false;
        if (process_.WriteInput(request)) return true;
        EndProcess();
    }
    return false;
}

ExtractResult ExtractWorker::AwaitAnswer() {
    // One deadline for the whole answer: an answer trickling in by small chunks gains no time.
    const std::int64_t deadline = platform::DeadlineFor(static_cast<int>(options_.TimeLimit.count()));
    std::string answer;
    for (;;) {
        const int remaining = platform::RemainingMs(deadline);
        // The process is killed because its late answer would otherwise be read as the answer to
        // the next request.
        if (remaining <= 0) {
            EndProcess();
            return Failure("timed out after " + Duration(options_.TimeLimit));
        }
        const std::optional<std::string> chunk = output_.Read(remaining);
        // Cancel's kill can end the read as well, so the flag picks the reason.
        if (!chunk) {
            EndProcess();
            return Failure(cancelled_ ? "extraction stopped" : "extraction crashed");
        }
        // A chunk may hold any piece of an answer, so the chunks are gathered and decoded from the
        // start each time.
        answer += *chunk;
        ExtractResult result;
        switch (DecodeAnswer(answer, options_.MaxText, result)) {
        case AnswerFrame::Whole: return result;
        case AnswerFrame::Incomplete: break;
        case AnswerFrame::Garbage: EndProcess(); return Failure("the extraction process answered garbage");
        }
    }
}

// Takes processMutex_, which is not recursive, so no caller may hold it.
void ExtractWorker::EndProcess() {
    std::lock_guard<std::mutex> guard(processMutex_);
    if (process_ && !process_.HasEnded()) process_.Terminate(1);
    process_.Close();
    // Drops the old pipe, so that nothing left in it reaches a later request.
    output_ = platform::OutputPipe();
}

}  // namespace quarnel::content
