// POSIX backend of the hidden console line: termios echo off.

#include "platform/HiddenInput.h"

#include <cerrno>
#include <csignal>
#include <optional>

#include <termios.h>
#include <unistd.h>

#include "platform/linux/EndingSignals.h"

namespace platform {
namespace {

// Reachable from a signal handler, which takes no arguments.
termios echoing{};
volatile sig_atomic_t echoOff = 0;

// Turns the echo back on, then lets the signal do what it would have done.
// tcsetattr is async-signal-safe.
extern "C" void RestoreEchoOnSignal(int sig) {
    const int savedErrno = errno;
    if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
    errno = savedErrno;
    EndingSignals::RaiseWithDefault(sig);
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
        signals_.emplace(RestoreEchoOnSignal);
        echoOff = 1;
        if (::tcsetattr(STDIN_FILENO, TCSAFLUSH, &silent) != 0) echoOff = 0;
    }
    ~EchoOff() {
        if (echoOff) ::tcsetattr(STDIN_FILENO, TCSANOW, &echoing);
        echoOff = 0;
    }
    EchoOff(const EchoOff&) = delete;
    EchoOff& operator=(const EchoOff&) = delete;

private:
    std::optional<EndingSignals> signals_;  // caught only while the echo is off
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
