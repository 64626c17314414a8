#pragma once
// TEventLoop: one thread that waits for its sockets to become ready and runs
// what they are ready for, so that a connection waiting for its peer costs
// no thread at all. Other threads hand work to a loop with Post.
//
// Ownership: a source the loop adopts (a connection) is owned by the loop and
// destroyed on its thread, after the event that ended it has been handled;
// a source merely registered (a listener) stays its owner's. Every
// registration is named by an id, so an event or a posted task that arrives
// for a source already gone finds nothing.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/EventPoller.h"

class TEventLoop;

// Something a loop watches: a socket, and a time by which it wants to hear
// from the loop whatever happens.
class TEventSource {
public:
    virtual ~TEventSource() = default;
    virtual void OnReady(const platform::PollEvent& event) = 0;
    // The steady clock has passed the deadline the source set.
    virtual void OnDeadline() {}
};

class TEventLoop {
public:
    TEventLoop();
    // Stops the thread (when running) and destroys the sources it owns.
    ~TEventLoop();
    TEventLoop(const TEventLoop&) = delete;
    TEventLoop& operator=(const TEventLoop&) = delete;

    // False when the host gives no poller or no thread.
    bool Start();
    // Ends the thread after the current round; sources stay until destruction.
    void Stop();

    // From any thread: runs `task` on the loop's thread soon.
    void Post(std::function<void()> task);
    bool OnLoopThread() const { return std::this_thread::get_id() == threadId_; }

    // On the loop's thread only, from here on.
    std::uint64_t Adopt(std::unique_ptr<TEventSource> source);
    std::uint64_t Register(TEventSource& source);
    // The socket of a source, with what it wants to hear about.
    bool Watch(std::uint64_t id, platform::SocketHandle socket, unsigned interest, bool exclusive = false);
    bool Rewatch(std::uint64_t id, platform::SocketHandle socket, unsigned interest);
    void Unwatch(platform::SocketHandle socket);
    // For a socket closed before the next wait (platform::EventPoller::Forget).
    void Forget(platform::SocketHandle socket);
    // 0: no deadline. Steady milliseconds (platform::SteadyNowMs).
    void SetDeadline(std::uint64_t id, std::int64_t deadlineMs);
    // Ends a registration; an adopted source is destroyed once the current
    // event has been handled.
    void Release(std::uint64_t id);
    TEventSource* Find(std::uint64_t id) const;
    std::size_t SourceCount() const { return sources_.size(); }

private:
    struct Entry {
        TEventSource* source = nullptr;
        std::unique_ptr<TEventSource> owned;
        std::int64_t deadlineMs = 0;
    };

    void Run();
    void RunPosted();
    void Dispatch(const std::vector<platform::PollEvent>& events);
    void PassDeadlines();
    int WaitTimeMs() const;
    void DestroyReleased();
    std::uint64_t Insert(Entry entry);

    platform::EventPoller poller_;
    std::thread thread_;
    std::thread::id threadId_;
    bool stopping_ = false;  // on the loop's thread

    std::mutex postLock_;
    std::vector<std::function<void()>> posted_;
    bool stopAsked_ = false;  // guarded by postLock_

    std::unordered_map<std::uint64_t, Entry> sources_;
    std::vector<std::unique_ptr<TEventSource>> released_;
    std::uint64_t nextId_ = 1;
    std::int64_t nextDeadlineMs_ = 0;  // the earliest deadline of a source; 0: none
};
