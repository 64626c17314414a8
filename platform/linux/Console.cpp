#include "platform/Console.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr unsigned char CtrlW = 23;
constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The saved terminal settings must be reachable from a signal handler and from
// atexit, which take no arguments; hence process-wide state, set up once per
// ConsoleInput that changes the terminal.
struct SavedTerminal {
    termios original{};
    std::atomic<bool> active{false};
    struct sigaction previous[std::size(Signals)]{};
    bool handled[std::size(Signals)]{};
};
SavedTerminal saved;

void RestoreTerminal() {
    if (saved.active.exchange(false)) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved.original);
}

// Restores the terminal, then lets the signal do what it would have done.
// tcsetattr, sigaction and raise are async-signal-safe.
extern "C" void OnTerminatingSignal(int sig) {
    int savedErrno = errno;
    RestoreTerminal();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

extern "C" void RestoreAtExit() {
    RestoreTerminal();
}

}  // namespace

ConsoleInput::ConsoleInput() {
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
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        saved.handled[i] = false;
        struct sigaction old {};
        if (::sigaction(Signals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;  // someone else handles (or ignores) it: leave it alone
        struct sigaction act {};
        act.sa_handler = OnTerminatingSignal;
        ::sigemptyset(&act.sa_mask);
        for (int s : Signals) ::sigaddset(&act.sa_mask, s);
        if (::sigaction(Signals[i], &act, &saved.previous[i]) == 0) saved.handled[i] = true;
    }
    saved.active.store(true);
    if (::tcsetattr(STDIN_FILENO, TCSANOW, &changed) != 0) {
        saved.active.store(false);
    }
    owner_ = true;
}

ConsoleInput::~ConsoleInput() {
    if (!owner_) return;
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        if (saved.handled[i]) ::sigaction(Signals[i], &saved.previous[i], nullptr);
    RestoreTerminal();
}

int ConsoleInput::ReadChar() {
    unsigned char c = 0;
    for (;;) {
        ssize_t n = ::read(STDIN_FILENO, &c, 1);
        if (n == 1) return c;
        if (n < 0 && errno == EINTR) continue;
        return n == 0 ? EndOfInput : ReadError;
    }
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

void SleepMs(int milliseconds) {
    if (milliseconds <= 0) return;
    timespec ts{milliseconds / 1000, static_cast<long>(milliseconds % 1000) * 1000000L};
    while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {}
}

}  // namespace platform
