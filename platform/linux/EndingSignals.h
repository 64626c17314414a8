#pragma once
// The signals that end a process from its terminal (Ctrl+C, kill, hang-up,
// Ctrl+\). Code that changes the terminal catches them to put it back first.

#include <csignal>
#include <iterator>

namespace platform {

class EndingSignals {
public:
    // Installs the handler for each of the signals still at its default
    // action; one left to another handler, or ignored, stays untouched.
    // While the handler runs, the other signals of the set wait.
    explicit EndingSignals(void (*handler)(int));
    // Puts back what was there before.
    ~EndingSignals();
    EndingSignals(const EndingSignals&) = delete;
    EndingSignals& operator=(const EndingSignals&) = delete;

    // From a handler: the signal's default action, done now (sigaction and
    // raise are async-signal-safe).
    static void RaiseWithDefault(int sig);

private:
    static constexpr int Signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
    struct sigaction previous_[std::size(Signals)]{};
    bool handled_[std::size(Signals)]{};
};

}  // namespace platform
