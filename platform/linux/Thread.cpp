// POSIX backend of the thread with a chosen stack size.

#include "platform/Thread.h"

#include <limits.h>
#include <pthread.h>

#include <algorithm>

namespace platform {

namespace {

// Adopted by the new thread, which frees it when the body returns.
struct StartData {
    std::function<void()> body;
};

void* RunThread(void* argument) {
    std::unique_ptr<StartData> start(static_cast<StartData*>(argument));
    start->body();
    return nullptr;
}

// Releases the attributes on every way out of Start.
class ThreadAttributes {
public:
    ThreadAttributes() { ok_ = ::pthread_attr_init(&attributes_) == 0; }
    ~ThreadAttributes() {
        if (ok_) ::pthread_attr_destroy(&attributes_);
    }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;

    bool Ok() const { return ok_; }
    pthread_attr_t* Get() { return &attributes_; }

private:
    pthread_attr_t attributes_{};
    bool ok_ = false;
};

}  // namespace

struct Thread::Native {
    pthread_t id{};
    bool joinable = false;
};

Thread::Thread() : native_(std::make_unique<Native>()) {}

Thread::~Thread() {
    Join();
}

bool Thread::Start(std::function<void()> body, std::size_t stackBytes) {
    if (native_->joinable) return false;
    ThreadAttributes attributes;
    if (!attributes.Ok()) return false;
    stackBytes = std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN);
    if (::pthread_attr_setstacksize(attributes.Get(), stackBytes) != 0) return false;
    auto start = std::make_unique<StartData>(StartData{std::move(body)});
    if (::pthread_create(&native_->id, attributes.Get(), RunThread, start.get()) != 0) return false;
    start.release();  // the thread owns it now
    native_->joinable = true;
    return true;
}

bool Thread::Joinable() const {
    return native_->joinable;
}

void Thread::Join() {
    if (!native_->joinable) return;
    ::pthread_join(native_->id, nullptr);
    native_->joinable = false;
}

}  // namespace platform
