#include "platform/Console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include "platform/linux/EndingSignals.h"
#include "platform/linux/Fd.h"

namespace platform {
namespace {

constexpr unsigned char CtrlW = 23;

// The saved terminal settings must be reachable from a signal handler and from
// atexit, which take no arguments; hence process-wide state, set up once per
// ConsoleInput that changes the terminal.
struct SavedTerminal {
    termios original{};
    std::atomic<bool> active{false};
};
SavedTerminal saved;

void RestoreTerminal() {
    if (saved.active.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.original);
}

// Restores the terminal, then lets the signal do what it would have done.
// tcsetattr is async-signal-safe.
extern "C" void OnTerminatingSignal(int sig) {
    const int savedErrno = errno;
    RestoreTerminal();
    errno = savedErrno;
    EndingSignals::RaiseWithDefault(sig);
}

extern "C" void RestoreAtExit() {
    RestoreTerminal();
}

}  // namespace

struct ConsoleInput::State {
    // Looked at before the stop event is created, which would take the
    // number of a standard input that is not open.
    bool inputOpen = ::fcntl(STDIN_FILENO, F_GETFD) != -1;
    // Never drained: once signalled, every later wait ends at once too.
    // Without it (the process is out of descriptors) a wait ends only on
    // input, as poll() passes over a negative descriptor.
    Fd stop{::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)};
    // Caught while this input holds the terminal changed.
    std::optional<EndingSignals> signals;
};

ConsoleInput::ConsoleInput() : state_(std::make_unique<State>()) {
    if (saved.active.load()) return;
    // Only the foreground process may change the terminal; in the background
    // tcsetattr would stop the process (SIGTTOU).
    if (!::isatty(STDIN_FILENO) || ::tcgetpgrp(STDIN_FILENO) != ::getpgrp()) return;
    termios current{};
    if (::tcgetattr(STDIN_FILENO, &current) != 0) return;

    termios changed = current;
    bool anyChange = false;
    const cc_t disabled = _POSIX_VDISABLE;
    // Word-erase is ^W by default; other keys (literal-next, discard, ...) may
    // have been mapped to it too.
    for (cc_t& key : changed.c_cc) {
        if (key == CtrlW) {
            key = disabled;
            anyChange = true;
        }
    }
    if (changed.c_cc[VWERASE] != disabled) {
        changed.c_cc[VWERASE] = disabled;
        anyChange = true;
    }
    if (!anyChange) return;

    saved.original = current;
    static bool atExitRegistered = false;  // only touched by the owning object
    if (!atExitRegistered) atExitRegistered = std::atexit(RestoreAtExit) == 0;
    state_->signals.emplace(OnTerminatingSignal);
    saved.active.store(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &changed) != 0) {
        saved.active.store(false);
    }
    owner_ = true;
}

ConsoleInput::~ConsoleInput() {
    if (!owner_) return;
    state_->signals.reset();
    RestoreTerminal();
}

int ConsoleInput::ReadChar() {
    if (!state_->inputOpen) return ReadError;
    for (;;) {
        pollfd waits[2] = {{STDIN_FILENO, POLLIN, 0}, {state_->stop.Get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return ReadError;
        }
        if (waits[1].revents & POLLIN) return Stopped;
        if (waits[0].revents & POLLNVAL) return ReadError;
        // Something to read, the end or an error: the read tells which.
        unsigned char c = 0;
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        // EAGAIN: another reader of a shared non-blocking input was first.
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        return n == 0 ? EndOfInput : ReadError;
    }
}

bool ConsoleInput::WaitForMoreInput() {
    int input = state_->inputOpen && ::isatty(STDIN_FILENO) == 1 ? STDIN_FILENO : -1;
    for (;;) {
        pollfd waits[2] = {{input, POLLIN, 0}, {state_->stop.Get(), POLLIN, 0}};
        // Only an interruption or a passing lack of kernel memory fails it.
        if (::poll(waits, 2, -1) < 0) continue;
        if (waits[1].revents & POLLIN) return false;
        if (waits[0].revents & (POLLHUP | POLLERR | POLLNVAL)) {
            input = -1;  // the terminal hung up: only a stop request is left
            continue;
        }
        if (waits[0].revents & POLLIN) return true;
    }
}

void ConsoleInput::RequestStop() {
    std::uint64_t one = 1;
    // write() is async-signal-safe; a full counter is still signalled.
    ssize_t ignored = ::write(state_->stop.Get(), &one, sizeof one);
    (void)ignored;
}

bool WriteStandardOutput(std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

void IgnoreBrokenPipe() {
    ::signal(SIGPIPE, SIG_IGN);
}

StandardOutputRedirect::StandardOutputRedirect(const std::string& path) {
    std::fflush(stdout);
    Fd file(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
    if (!file) return;
    saved_ = ::fcntl(1, F_DUPFD_CLOEXEC, 0);
    if (saved_ >= 0 && ::dup2(file.Get(), 1) < 0) {
        ::close(saved_);
        saved_ = -1;
    }
}

StandardOutputRedirect::~StandardOutputRedirect() {
    Restore();
}

void StandardOutputRedirect::Restore() {
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, 1);
    ::close(saved_);
    saved_ = -1;
}

}  // namespace platform
