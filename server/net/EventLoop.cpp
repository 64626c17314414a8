/*
 * Runs socket events, posted tasks and deadlines in rounds on one thread: wait, dispatch, run
 * tasks, pass deadlines, destroy what was released. Post and Stop hand their request over under
 * postLock_ and wake the poller. The source table, the deadlines and the released list have no
 * lock, so they belong to the loop's thread while it runs. Sources are reached by id, looked up
 * anew each time, because a handler may release any of them.
 */
#include "server/net/EventLoop.h"

#include <algorithm>
#include <limits>

#include "common/ChangeWatch.h"
#include "common/CheckRound.h"
#include "platform/Deadline.h"
#include "server/net/udebug.h"

TEventLoop::TEventLoop() = default;

TEventLoop::~TEventLoop() {
    // Joins the thread first, so nothing runs the sources while they are destroyed.
    Stop();
    // Sources go before the poller they are registered in.
    sources_.clear();
    released_.clear();
}

bool TEventLoop::Start() {
    if (!poller_.Valid()) return false;
    try {
        thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void TEventLoop::Stop() {
    // Not started or already stopped: nothing to join, so a second Stop does nothing. A running
    // loop must be stopped from another thread, as a thread cannot join itself.
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> guard(postLock_);
        stopAsked_ = true;
    }
    poller_.Wake();
    thread_.join();
}

void TEventLoop::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> guard(postLock_);
        posted_.push_back(std::move(task));
    }
    // The loop may be in a wait without deadline; unless woken, it would leave the task until some
    // other event.
    poller_.Wake();
}

namespace {

// The token of the process's change notice: no source has it.
constexpr std::uint64_t ChangeToken = std::numeric_limits<std::uint64_t>::max();

}  // namespace

void TEventLoop::Run() {
    threadId_ = std::this_thread::get_id();
    TChangeWatch& changes = TChangeWatch::Instance();
    // Without a change notice, or when the poller does not take it, the loop runs all the same.
    const bool toldChanges =
        changes.Handle() != platform::InvalidSocket && poller_.Add(changes.Handle(), platform::PollRead, ChangeToken);
    std::vector<platform::PollEvent> events;
    while (!stopping_) {
        poller_.Wait(events, WaitTimeMs());
        // A change told by this wait is counted before the requests it tells
        // are read: their senders may have made it.
        if (toldChanges && std::any_of(events.begin(), events.end(),
                                       [](const platform::PollEvent& e) { return e.token == ChangeToken; }))
            changes.Changed();
        // What the sources log in one round leaves together: under load a
        // round serves many connections. Files looked at once in a round are
        // not looked at again in it.
        TLogBatch log;
        TCheckRound checks;
        Dispatch(events);
        RunPosted();
        PassDeadlines();
        // Comes last because a source may release itself inside its own OnReady or OnDeadline and
        // must outlive that call.
        DestroyReleased();
    }
    if (toldChanges) poller_.Remove(changes.Handle());
    threadId_ = {};
}

void TEventLoop::RunPosted() {
    std::vector<std::function<void()>> tasks;
    {
        std::lock_guard<std::mutex> guard(postLock_);
        // Swapped out so that tasks run without the lock and may call Post; what they post runs in
        // the next round. The stop flag is read under the same lock, so tasks posted before Stop
        // still run in the last round.
        tasks.swap(posted_);
        stopping_ = stopAsked_;
    }
    for (auto& task : tasks) task();
}

void TEventLoop::Dispatch(const std::vector<platform::PollEvent>& events) {
    for (const platform::PollEvent& event : events)
        if (TEventSource* source = Find(event.token)) source->OnReady(event);
}

int TEventLoop::WaitTimeMs() const {
    if (nextDeadlineMs_ == 0) return -1;
    const std::int64_t left = nextDeadlineMs_ - platform::SteadyNowMs();
    // A deadline already passed gives 0, one too far away for an int the longest wait, after which
    // the rest is worked out again.
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

void TEventLoop::PassDeadlines() {
    if (nextDeadlineMs_ == 0) return;
    const std::int64_t now = platform::SteadyNowMs();
    // nextDeadlineMs_ may be too early, but never later than a source's deadline, so this early
    // return misses none.
    if (now < nextDeadlineMs_) return;
    // One pass over every source: deadlines are rare next to events, and a
    // pass is cheap even for many thousands of connections.
    std::vector<std::uint64_t> due;
    std::int64_t next = 0;
    for (const auto& [id, entry] : sources_) {
        if (entry.deadlineMs == 0) continue;
        if (entry.deadlineMs <= now)
            due.push_back(id);
        else if (next == 0 || entry.deadlineMs < next)
            next = entry.deadlineMs;
    }
    // Stored before the callbacks: OnDeadline may set a nearer deadline, which storing afterwards
    // would overwrite.
    nextDeadlineMs_ = next;
    for (std::uint64_t id : due) {
        auto it = sources_.find(id);
        // An earlier callback may have released this source or moved its deadline.
        if (it == sources_.end() || it->second.deadlineMs == 0 || it->second.deadlineMs > now) continue;
        // Cleared before the call, so that a deadline set inside OnDeadline stays.
        it->second.deadlineMs = 0;
        it->second.source->OnDeadline();
    }
}

void TEventLoop::DestroyReleased() {
    // A destructor may release further sources.
    while (!released_.empty()) {
        // Destroyed from a vector of its own: a destructor that calls Release appends to
        // released_, not to the one being emptied.
        std::vector<std::unique_ptr<TEventSource>> batch;
        batch.swap(released_);
    }
}

std::uint64_t TEventLoop::Insert(Entry entry) {
    // Ids count up from 1 and are not used again, so a late event cannot reach a newer source.
    const std::uint64_t id = nextId_++;
    sources_.emplace(id, std::move(entry));
    return id;
}

std::uint64_t TEventLoop::Adopt(std::unique_ptr<TEventSource> source) {
    Entry entry;
    // Taken before the move below leaves `source` empty.
    entry.source = source.get();
    entry.owned = std::move(source);
    return Insert(std::move(entry));
}

std::uint64_t TEventLoop::Register(TEventSource& source) {
    Entry entry;
    entry.source = &source;
    return Insert(std::move(entry));
}

bool TEventLoop::Watch(std::uint64_t id, platform::SocketHandle socket, unsigned interest, bool exclusive) {
    // The id goes along as the token, by which Dispatch finds the source of an event.
    return poller_.Add(socket, interest, id, exclusive);
}

bool TEventLoop::Rewatch(std::uint64_t id, platform::SocketHandle socket, unsigned interest) {
    return poller_.Modify(socket, interest, id);
}

void TEventLoop::Unwatch(platform::SocketHandle socket) {
    poller_.Remove(socket);
}

void TEventLoop::Forget(platform::SocketHandle socket) {
    poller_.Forget(socket);
}

void TEventLoop::SetDeadline(std::uint64_t id, std::int64_t deadlineMs) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    it->second.deadlineMs = deadlineMs;
    // Only ever moves the earliest time forward. When the source due at 5000 is put off to 9000,
    // the loop still wakes at 5000, finds nothing due, and PassDeadlines then sets the true next
    // time.
    if (deadlineMs != 0 && (nextDeadlineMs_ == 0 || deadlineMs < nextDeadlineMs_)) nextDeadlineMs_ = deadlineMs;
}

void TEventLoop::Release(std::uint64_t id) {
    auto it = sources_.find(id);
    if (it == sources_.end()) return;
    // An owned source is parked until DestroyReleased; a registered one merely loses its entry.
    // Either way Find no longer returns it from here on.
    if (it->second.owned) released_.push_back(std::move(it->second.owned));
    sources_.erase(it);
}

TEventSource* TEventLoop::Find(std::uint64_t id) const {
    auto it = sources_.find(id);
    return it == sources_.end() ? nullptr : it->second.source;
}
