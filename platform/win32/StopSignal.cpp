/*
 * Turns console events such as Ctrl+C into the end of a blocking Wait(). The constructor publishes
 * its stop event in a global, which the handler sets from a thread the system runs; Cancel() ends
 * the same wait from within the program.
 */
#include "platform/StopSignal.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/UniqueHandle.h"
#include "platform/win32/Wait.h"

namespace platform {
namespace {

// The console's handler is a plain function: it finds the event here.
std::atomic<HANDLE> stopEvent{nullptr};

BOOL WINAPI OnConsoleEvent(DWORD) {
    HANDLE event = stopEvent.load();
    if (event == nullptr) return FALSE;
    ::SetEvent(event);
    return TRUE;
}

}  // namespace

struct StopSignal::State {
    // Both events are manual-reset and stay set, so a signal that comes before Wait() is not lost.
    UniqueHandle stop{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    UniqueHandle cancel{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
};

StopSignal::StopSignal() : state_(std::make_unique<State>()) {
    stopEvent.store(state_->stop.Get());
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

StopSignal::~StopSignal() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, FALSE);
    stopEvent.store(nullptr);
}

bool StopSignal::Wait() {
    if (!state_->stop || !state_->cancel) return false;
    // Index 1 is the stop event; a cancel or a failed wait gives false.
    return WaitForAny({state_->cancel.Get(), state_->stop.Get()}, -1) == WAIT_OBJECT_0 + 1;
}

void StopSignal::Cancel() {
    ::SetEvent(state_->cancel.Get());
}

void DetachFromTerminal() {
    ::FreeConsole();
}

}  // namespace platform
