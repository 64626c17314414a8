#pragma once
// A joinable thread whose stack size the caller chooses, so that a server
// with many threads reserves no more address space and memory than its code
// needs. The thread must be joined (Join) before the object goes.

#include <cstddef>
#include <functional>
#include <memory>

namespace platform {

class Thread {
public:
    Thread();
    ~Thread();  // joins a thread that is still joinable
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Runs `body` on a new thread with a stack of `stackBytes` (raised to the
    // system's minimum). False when the system has no thread to give; `body`
    // is then not run.
    bool Start(std::function<void()> body, std::size_t stackBytes);
    bool Joinable() const;
    // Waits until the thread has ended; nothing when none runs.
    void Join();

private:
    struct Native;
    std::unique_ptr<Native> native_;
};

}  // namespace platform
