#pragma once
// The host's request that a background program end: SIGINT, SIGTERM or
// SIGHUP on Linux; Ctrl+C, Ctrl+Break, the console's closing, logoff or
// shutdown on Windows. Once made, these no longer end the process by
// themselves: Wait() tells of them.

#include <memory>

namespace platform {

class StopSignal {
public:
    // Made before the program starts other threads (on Linux the signals are
    // blocked in this thread, and threads started later inherit that).
    StopSignal();
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

    // Waits for a request to stop: true when one came, false when Cancel()
    // ended the wait (or the host cannot tell of requests).
    bool Wait();
    // Ends a Wait() at once, now or when it starts; from any thread.
    void Cancel();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Leaves the terminal (Windows: the console) the program was started from, so
// that its Ctrl+C and closing no longer reach the program.
void DetachFromTerminal();

}  // namespace platform
