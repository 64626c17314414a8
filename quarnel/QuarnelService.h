#pragma once
// Quarnel's endpoint: the hidden window RPC_SERVER_NAME of class
// RPC_WINDOW_CLASS. A query (WM_COPYDATA tagged RPC_DATA_TAG) is accepted at once
// and queued; worker threads run it against the index and send the answer
// afterwards as a separate WM_COPYDATA to the client's window, the one that
// came as wParam of the query.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/QuarnelProtocol.h"
#include "platform/winmsg.h"
#include "quarnel/PathIndex.h"
#include "quarnel/content/ContentIndex.h"

namespace quarnel {

// Answers one query document with an answer document (never raises). Without
// a store of document words a query for words inside documents is answered
// as a name search, without "Content" in the answer.
std::string AnswerQuery(SharedIndex& shared, const std::string& document, content::ContentIndex* words = nullptr);

class QuarnelService {
public:
    using Log = std::function<void(bool warning, const std::string& text)>;

    // words: the store of document words, or null; it must outlive the service.
    QuarnelService(SharedIndex& shared, Log log, unsigned workers = 2, content::ContentIndex* words = nullptr);
    ~QuarnelService();
    QuarnelService(const QuarnelService&) = delete;
    QuarnelService& operator=(const QuarnelService&) = delete;

    // Creates the endpoint window and starts the workers (raises
    // platform::EWindowError).
    void Open();
    // Pumps the window's messages until RequestStop; on the thread that called Open.
    void Run();
    // Safe from any thread.
    void RequestStop();

    platform::WindowHandle Handle() const { return window_ ? window_->Handle() : 0; }

private:
    struct Job {
        platform::WindowHandle replyTo;
        std::string document;
    };
    std::intptr_t WndProc(const platform::WindowMessage& message);
    void Work();

    SharedIndex& shared_;
    content::ContentIndex* words_;
    Log log_;
    unsigned workerCount_;
    std::unique_ptr<platform::MessageWindow> window_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Job> jobs_;
    bool closing_ = false;
    std::atomic<bool> stop_{false};
};

}  // namespace quarnel
