// POSIX backend of the hidden console line: termios echo off.

#include "platform/HiddenInput.h"

#include <cerrno>
#include <csignal>
#include <iterator>

#include <termios.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Reachable from a signal handler, which takes no arguments.
termios echoing{};
volatile sig_atomic_t echoOff = 0;

// Turns the echo back on, then lets the signal do what it would have done.
// tcsetattr, sigaction and raise are async-signal-safe.
extern "C" void RestoreEchoOnSignal(int sig) {
    const int savedErrno = errno;
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

// Echo off for its life when standard input is the terminal; the signals
// that end the process restore it first.
class EchoOff {
public:
    EchoOff() {
        if (!::isatty(STDIN_FILENO) || ::tcgetattr(STDIN_FILENO, &echoing) != 0) return;
        termios silent = echoing;
        silent.c_lflag &= static_cast<tcflag_t>(~ECHO);
        silent.c_lflag |= ECHONL;  // the Enter still moves to the next line
        for (std::size_t i = 0; i < std::size(Signals); ++i) {
            struct sigaction old {};
            if (::sigaction(Signals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
                continue;  // someone else handles (or ignores) it: leave it alone
            struct sigaction act {};
            act.sa_handler = RestoreEchoOnSignal;
            ::sigemptyset(&act.sa_mask);
            handled_[i] = ::sigaction(Signals[i], &act, &previous_[i]) == 0;
        }
        echoOff = 1;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0) echoOff = 0;
    }
    ~EchoOff() {
        if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
        echoOff = 0;
        for (std::size_t i = 0; i < std::size(Signals); ++i)
            if (handled_[i]) ::sigaction(Signals[i], &previous_[i], nullptr);
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    struct sigaction previous_[std::size(Signals)]{};
    bool handled_[std::size(Signals)]{};
};

}  // namespace

std::optional<std::string> ReadHiddenLine() {
    const EchoOff hidden;
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t got = ::read(STDIN_FILENO, &c, 1);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return std::nullopt;
        if (got == 0) break;
        if (c == '\n') {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        line.push_back(c);
    }
    if (line.empty()) return std::nullopt;
    return line;
}

}  // namespace platform
