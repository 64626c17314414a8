/*
 * Runs submitted jobs on threads that are started on demand and kept until Finish. Submit queues
 * under lock_ and wakes a waiting Work loop, which takes jobs from the front and runs them with
 * the lock released.
 */
#include "server/net/WorkPool.h"

#include <system_error>

TWorkPool::~TWorkPool() {
    Finish();
}

bool TWorkPool::Submit(std::function<void()> job) {
    std::lock_guard<std::mutex> guard(lock_);
    if (finishing_) return false;
    if (idle_ == 0 && threads_.size() < maxThreads_) {
        try {
            threads_.emplace_back([this] { Work(); });
        } catch (const std::system_error&) {
            if (threads_.empty()) return false;  // queued jobs still have a thread
        }
    }
    jobs_.push_back(std::move(job));
    wake_.notify_one();
    return true;
}

void TWorkPool::Finish() {
    std::vector<std::thread> threads;
    {
        std::lock_guard<std::mutex> guard(lock_);
        finishing_ = true;
        threads.swap(threads_);
    }
    wake_.notify_all();
    // Joined without lock_, which Work needs in order to drain the queue and return. A job must
    // not call Finish, as its thread would join itself.
    for (std::thread& thread : threads) thread.join();
}

std::size_t TWorkPool::ThreadCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return threads_.size();
}

void TWorkPool::Work() {
    std::unique_lock<std::mutex> lock(lock_);
    for (;;) {
        ++idle_;
        wake_.wait(lock, [this] { return !jobs_.empty() || finishing_; });
        --idle_;
        if (jobs_.empty()) return;  // finishing, and nothing left to run
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();  // a job handles its own errors
        lock.lock();
    }
}
