/*
 * Puts one handler on the signals that end a process and, on destruction, restores just those
 * where it was installed, as handled_ records.
 */
#include "platform/linux/EndingSignals.h"

#include <cerrno>

namespace platform {

EndingSignals::EndingSignals(void (*handler)(int)) {
    for (std::size_t i = 0; i < std::size(Signals); ++i) {
        struct sigaction old {};
        if (::sigaction(Signals[i], nullptr, &old) != 0 || old.sa_handler != SIG_DFL || (old.sa_flags & SA_SIGINFO))
            continue;  // someone else handles (or ignores) it: leave it alone
        struct sigaction act {};
        act.sa_handler = handler;
        ::sigemptyset(&act.sa_mask);
        for (int s : Signals) ::sigaddset(&act.sa_mask, s);
        handled_[i] = ::sigaction(Signals[i], &act, &previous_[i]) == 0;
    }
}

EndingSignals::~EndingSignals() {
    for (std::size_t i = 0; i < std::size(Signals); ++i)
        if (handled_[i]) ::sigaction(Signals[i], &previous_[i], nullptr);
}

// Called from a handler installed here, the signal is still blocked, so the raised one stays
// pending and takes its default action once the handler returns.
void EndingSignals::RaiseWithDefault(int sig) {
    const int savedErrno = errno;
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    ::sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

}  // namespace platform
