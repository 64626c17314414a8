#pragma once
// Test support: a helper process with pipes on its standard input and output,
// and a private runtime and configuration folder for the test.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/Deadline.h"
#include "platform/Process.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace testsupport {

// Gives the test its own XDG_RUNTIME_DIR, XDG_CONFIG_HOME and XDG_CACHE_HOME
// (inherited by the processes it starts), so it never sees the user's real
// windows, registry or caches (quarnel's store of words among them).
class PrivateFolders {
public:
    PrivateFolders()
        : runtime_(MakeFolder(root_ / "run", true)),
          config_(MakeFolder(root_ / "config", false)),
          cache_(MakeFolder(root_ / "cache", false)),
          runtimeVariable_("XDG_RUNTIME_DIR", runtime_),
          configVariable_("XDG_CONFIG_HOME", config_),
          cacheVariable_("XDG_CACHE_HOME", cache_) {}

    const std::string& Root() const { return root_.Path(); }
    const std::string& Runtime() const { return runtime_; }
    const std::string& Config() const { return config_; }

private:
    // A runtime folder is the owner's alone, as the message bus demands.
    static std::string MakeFolder(const std::string& path, bool ownerOnly) {
        std::filesystem::create_directories(path);
        if (ownerOnly) std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        return path;
    }

    TempFolder root_;
    std::string runtime_, config_, cache_;
    ScopedEnv runtimeVariable_, configVariable_, cacheVariable_;
};

// A started helper. Destroying it closes its input and ends it by its handle.
class PeerProcess {
public:
    // `environment`: "NAME=value" entries the helper gets on top of ours.
    PeerProcess(const std::string& program, const std::vector<std::string>& args,
                const std::vector<std::string>& environment = {}) {
        platform::StartOptions options;
        options.capture = platform::Capture::Output;
        options.environment = environment;
        process_ = platform::StartProcess(program, args, options);
        output_ = process_.TakeOutput();
    }
    ~PeerProcess() {
        process_.CloseInput();
        Kill();
    }
    PeerProcess(const PeerProcess&) = delete;
    PeerProcess& operator=(const PeerProcess&) = delete;

    // Its process id (0 when it could not be started).
    int Pid() const { return process_.Id(); }

    // The next line of its output (without the line break), or nullopt at its
    // end or after the limit.
    std::optional<std::string> ReadLine(int timeoutMs = 30000) {
        const std::int64_t deadline = platform::DeadlineFor(timeoutMs);
        for (;;) {
            const auto nl = buffer_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                if (!line.empty() && line.back() == '\r') line.pop_back();  // a Windows program's line end
                return line;
            }
            const int remaining = platform::RemainingMs(deadline);
            auto chunk = output_.Read(remaining);
            if (!chunk || (chunk->empty() && remaining == 0)) return std::nullopt;
            buffer_ += *chunk;
        }
    }

    // Ends its standard input: a helper that reads it meets its end.
    void CloseInput() { process_.CloseInput(); }

    // Waits up to timeoutMs (negative: without limit) for the process to end
    // by itself; its exit code, or -1 (still running, or ended by a signal).
    int WaitForExit(int timeoutMs = -1) {
        if (!process_ || !process_.WaitForEnd(timeoutMs)) return -1;
        return process_.ExitCode();
    }

    // Ends it the hard way, as a crash would.
    void Kill() {
        if (process_ && !process_.HasEnded()) process_.Terminate(1);
    }

private:
    platform::ProcessHandle process_;
    platform::OutputPipe output_;
    std::string buffer_;
};

}  // namespace testsupport
