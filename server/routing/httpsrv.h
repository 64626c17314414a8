#pragma once
// THttpServer: the HTTP server of the application. A request whose Host does
// not name this server is refused first (THostCheck), then one without the
// server's password while it has one (TBasicAuth); any other is offered to
// the handlers in registration order until one of them takes it, and a request
// that nobody takes is answered 404 with an empty body.

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/net/PeerFilter.h"
#include "server/net/SynHttpServer.h"
#include "server/routing/AccessGate.h"
#include "server/routing/BasicAuth.h"
#include "server/routing/HostCheck.h"
#include "server/routing/RequestHandlerIntf.h"

// Ordered, thread-safe list of handler references. A change makes a new
// list, so a request walks the list it took without any lock while handlers
// are still appended.
class THttpRequestHandlers {
public:
    using List = std::vector<IRequestHandlerRef>;

    THttpRequestHandlers();
    // Releases the references in registration order.
    ~THttpRequestHandlers();
    THttpRequestHandlers(const THttpRequestHandlers&) = delete;
    THttpRequestHandlers& operator=(const THttpRequestHandlers&) = delete;

    void Append(IRequestHandlerRef handler);
    int Count() const;
    // A new counted reference to the entry at `index` (from 0); empty when
    // the index is out of range.
    IRequestHandlerRef Item(int index) const;
    // The list as it is now; it keeps its handlers alive while it is held.
    std::shared_ptr<const List> Snapshot() const { return items_.load(); }

private:
    std::mutex appendLock_;                     // one change at a time
    std::atomic<std::shared_ptr<List>> items_;  // never changed once stored
};

class THttpServer : public TSynHttpServer {
public:
    // Answers under the names of this machine (platform::HostName()).
    THttpServer();
    // Stops listening and every connection first, then releases the handlers.
    ~THttpServer() override;

    // Register handlers before the server is activated.
    void RegisterHandler(IRequestHandlerRef handler) { Handlers.Append(std::move(handler)); }
    // Set before the server is activated.
    void SetHostCheck(THostCheck check) { hostCheck_ = std::move(check); }
    // Set before the server is activated: a peer outside the filter is closed
    // at accept, and its address logged the first time.
    void SetPeerFilter(TPeerFilter filter);
    // Set before the server is activated.
    void SetPasswordCheck(std::unique_ptr<TBasicAuth> check) { passwordCheck_ = std::move(check); }
    // Set before the server is activated; takes the place of a password check.
    void SetAccessGate(std::unique_ptr<TAccessGate> gate) { accessGate_ = std::move(gate); }

    void DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    // A request a handler may wait on, the sign-in and the owner's requests
    // (anything but GET and HEAD), and credentials to check (a slow
    // derivation) run off the event loops.
    bool MayWait(const THttpRequest& request) const override;

    THttpRequestHandlers Handlers;

private:
    // On every loop's thread: the log's record has its lock.
    bool AdmitPeer(const std::string& address);

    THostCheck hostCheck_;
    std::optional<TPeerFilter> peerFilter_;
    std::unique_ptr<TBasicAuth> passwordCheck_;
    std::unique_ptr<TAccessGate> accessGate_;
    std::mutex refusedLock_;
    std::set<std::string> refusedLogged_;
};
