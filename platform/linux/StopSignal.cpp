#include "platform/StopSignal.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "platform/linux/Fd.h"

namespace platform {

struct StopSignal::State {
    Fd signals;  // signalfd of the stop signals
    Fd cancel;   // eventfd: Cancel()
};

StopSignal::StopSignal() : state_(std::make_unique<State>()) {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    // They stay blocked for the rest of the process: one arriving after this
    // object ends must not kill a program that is shutting down cleanly.
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    state_->signals.Reset(::signalfd(-1, &stopSignals, SFD_CLOEXEC));
    state_->cancel.Reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
}

StopSignal::~StopSignal() = default;

bool StopSignal::Wait() {
    if (!state_->signals || !state_->cancel) return false;
    for (;;) {
        pollfd waits[2] = {{state_->signals.Get(), POLLIN, 0}, {state_->cancel.Get(), POLLIN, 0}};
        if (::poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (waits[1].revents & POLLIN) return false;
        if (waits[0].revents & POLLIN) {
            signalfd_siginfo info{};
            [[maybe_unused]] ssize_t got = ::read(state_->signals.Get(), &info, sizeof info);
            return true;
        }
    }
}

void StopSignal::Cancel() {
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = ::write(state_->cancel.Get(), &one, sizeof one);
}

void DetachFromTerminal() {
    ::setsid();
}

}  // namespace platform
