/*
 * Takes queries as window messages on one thread and answers them on worker threads. WndProc
 * checks and copies a query into a bounded queue, and a worker takes it out, has AnswerQuery turn
 * it into an answer text and sends that to the asking window. The queue and the closing flag share
 * one mutex, while the index has its own lock. Open must come before Run, because it creates the
 * window whose messages Run pumps.
 */
#include "quarnel/QuarnelService.h"

#include <shared_mutex>

#include "quarnel/ContentSearch.h"
#include "quarnel/QueryWalk.h"

namespace quarnel {

namespace {
// WndProc has no case for this message; it only has to arrive.
constexpr std::uint32_t WakeUp = platform::WM_USER + 1;
constexpr std::size_t MaxQueued = 256;  // more waiting queries than this are refused
}  // namespace

namespace {

// Lays the index's flat order out again after changes, so that this and the
// following queries scan it instead of walking the tree.
void RefreshOrder(SharedIndex& shared) {
    {
        // The shared lock keeps the usual case, a fresh order, from blocking other queries.
        std::shared_lock<std::shared_mutex> guard(shared.mutex);
        if (shared.index.OrderFresh()) return;
    }
    // A shared lock cannot be upgraded, so another thread may refresh the order in between; the
    // index tests its flag again and then does nothing.
    std::unique_lock<std::shared_mutex> guard(shared.mutex);
    shared.index.RefreshOrder();
}

}  // namespace

std::string AnswerQuery(SharedIndex& shared, const std::string& document, content::ContentIndex* words) {
    try {
        Query query = ParseQuery(document);
        if (query.content && words) return AnswerDocument(RunContentQuery(shared, *words, query));
        RefreshOrder(shared);
        QueryResult result;
        {
            // The lock was free since the refresh, so a change may have made the order stale again
            // by now.
            std::shared_lock<std::shared_mutex> guard(shared.mutex);
            result = RunQuery(shared.index, query);
        }
        // Built after the lock is released, so the result must not refer to data inside the index.
        return AnswerDocument(result);
    } catch (const QueryError& e) {
        return ErrorDocument(e.what());
    } catch (const std::exception& e) {
        return ErrorDocument(std::string("the query failed: ") + e.what());
    }
}

// Zero workers becomes one, since otherwise queued queries would never be answered.
QuarnelService::QuarnelService(SharedIndex& shared, Log log, unsigned workers, content::ContentIndex* words)
    : shared_(shared), words_(words), log_(std::move(log)), workerCount_(workers ? workers : 1) {}

// Queries still in the queue are dropped, but one already being answered is finished, and the join
// waits for it while the window still exists.
QuarnelService::~QuarnelService() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        closing_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void QuarnelService::Open() {
    window_ = std::make_unique<platform::MessageWindow>(
        RPC_WINDOW_CLASS, [this](const platform::WindowMessage& m) { return WndProc(m); });
    if (!window_->SetTitle(RPC_SERVER_NAME)) throw platform::EWindowError("cannot name the endpoint window");
    // Started last, because the workers send from the window's handle.
    for (unsigned i = 0; i < workerCount_; ++i) workers_.emplace_back([this] { Work(); });
}

void QuarnelService::Run() {
    while (!stop_) {
        window_->WaitForMessage(-1);  // RequestStop posts a message that ends the wait
        while (auto m = window_->Peek()) window_->Dispatch(*m);
    }
}

void QuarnelService::RequestStop() {
    // Set before the post, so that the loop sees it once the message wakes it.
    stop_ = true;
    if (window_) window_->Post(WakeUp, 0, 0);
}

// Returns 1 for an accepted query and 0 for a refused one; the answer itself comes later.
std::intptr_t QuarnelService::WndProc(const platform::WindowMessage& m) {
    if (m.message != platform::WM_COPYDATA) return platform::DefaultWindowProcedure(m);
    if (m.copyTag != RPC_DATA_TAG) return 1;  // not ours: acknowledged, ignored
    // The answer goes to the window named in wParam, which must belong to the
    // process that sent the query (the system tells which one that is).
    auto replyTo = static_cast<platform::WindowHandle>(m.wParam);
    if (replyTo == 0 || platform::WindowProcess(replyTo) != m.senderProcess) return 0;
    Job job{replyTo, {}};
    // Copied because the sender's data is only valid while this message is handled. An empty query
    // is queued too and gets an error answer from ParseQuery.
    if (m.copySize > 0 && m.copyData) job.document.assign(reinterpret_cast<const char*>(m.copyData), m.copySize);
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (jobs_.size() >= MaxQueued) return 0;
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return 1;
}

void QuarnelService::Work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> guard(mutex_);
            wake_.wait(guard, [this] { return closing_ || !jobs_.empty(); });
            // Tested before the queue is touched, so closing wins over waiting jobs.
            if (closing_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        std::string answer = AnswerQuery(shared_, job.document, words_);
        // The size field of the message has 32 bits, so a longer answer is replaced before the
        // cast could cut its size.
        if (answer.size() > 0xFFFFFFFFu) answer = ErrorDocument("the answer is too large");
        platform::CopyData copy{RPC_DATA_TAG, answer.data(), static_cast<std::uint32_t>(answer.size())};
        platform::SendResult sent =
            platform::SendWindowMessage(job.replyTo, platform::WM_COPYDATA, Handle(), 0, &copy, RPC_SEND_TIMEOUT);
        // A failed delivery is logged and not tried again.
        if (!sent.delivered) log_(false, "an answer could not be delivered (the client has gone or did not wait)");
    }
}

}  // namespace quarnel
