// Windows backend of the thread with a chosen stack size.

#include "platform/Thread.h"

#include <process.h>
#include <windows.h>

#include "platform/win32/UniqueHandle.h"

namespace platform {

namespace {

// Adopted by the new thread, which frees it when the body returns.
struct StartData {
    std::function<void()> body;
};

unsigned __stdcall RunThread(void* argument) {
    std::unique_ptr<StartData> start(static_cast<StartData*>(argument));
    start->body();
    return 0;
}

}  // namespace

struct Thread::Native {
    UniqueHandle handle;
};

Thread::Thread() : native_(std::make_unique<Native>()) {}

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::function<void()> body, std::size_t stackBytes) {
    if (native_->handle) return false;
    auto start = std::make_unique<StartData>(StartData{std::move(body)});
    // The size is the stack's reservation; the C runtime of the thread is set
    // up by _beginthreadex, which CreateThread would skip.
    const std::uintptr_t handle = ::_beginthreadex(nullptr, static_cast<unsigned>(stackBytes), RunThread, start.get(),
                                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    if (handle == 0) return false;
    start.release();  // the thread owns it now
    native_->handle.Reset(reinterpret_cast<HANDLE>(handle));
    return true;
}

bool Thread::Joinable() const {
    return static_cast<bool>(native_->handle);
}

void Thread::Join() {
    if (!native_->handle) return;
    ::WaitForSingleObject(native_->handle.Get(), INFINITE);
    native_->handle.Reset();
}

}  // namespace platform
