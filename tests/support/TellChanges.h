#pragma once
// Test support: what an event loop's wait does before each round, for tests
// that open rounds themselves: a change the process's change notice tells is
// counted.

#include <vector>

#include "common/ChangeWatch.h"
#include "platform/EventPoller.h"

namespace testsupport {

inline void TellChanges() {
    TChangeWatch& watch = TChangeWatch::Instance();
    if (watch.Handle() == platform::InvalidSocket) return;
    platform::EventPoller poller;
    if (!poller.Add(watch.Handle(), platform::PollRead, 1)) return;
    std::vector<platform::PollEvent> events;
    poller.Wait(events, 0);
    if (!events.empty()) watch.Changed();
}

}  // namespace testsupport
