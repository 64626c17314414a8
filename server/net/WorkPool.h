#pragma once
// TWorkPool: a few threads for the work that may wait (a handler asking
// another process, a slow password derivation), so that the event loops
// never do. Threads start when work comes and none is free, up to the
// limit; jobs beyond it queue in order.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class TWorkPool {
public:
    explicit TWorkPool(std::size_t maxThreads) : maxThreads_(maxThreads == 0 ? 1 : maxThreads) {}
    // Runs every queued job, then ends the threads.
    ~TWorkPool();
    TWorkPool(const TWorkPool&) = delete;
    TWorkPool& operator=(const TWorkPool&) = delete;

    // False when no thread could be had for it (the job is dropped) or the
    // pool is finishing.
    bool Submit(std::function<void()> job);
    // Runs every job queued so far and waits for the threads to end; later
    // submissions are refused.
    void Finish();
    std::size_t ThreadCount() const;

private:
    void Work();

    const std::size_t maxThreads_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    std::vector<std::thread> threads_;
    std::size_t idle_ = 0;
    bool finishing_ = false;
};
