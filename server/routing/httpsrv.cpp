#include "server/routing/httpsrv.h"

#include <algorithm>
#include <exception>

#include "platform/HostName.h"
#include "server/access/CrossOrigin.h"
#include "server/net/udebug.h"

namespace {

// Refused addresses remembered for the log; a scan of many addresses starts
// the record afresh rather than growing it without end.
constexpr std::size_t MaxRefusedLogged = 4096;

}  // namespace

// ---- THttpRequestHandlers ----------------------------------------------------

THttpRequestHandlers::THttpRequestHandlers() : items_(std::make_shared<List>()) {}

THttpRequestHandlers::~THttpRequestHandlers() {
    // Released in registration order; a snapshot still held elsewhere keeps
    // its own references.
    const std::shared_ptr<List> items = items_.exchange(nullptr);
    if (items && items.use_count() == 1)
        for (auto& handler : *items) handler.reset();
}

void THttpRequestHandlers::Append(IRequestHandlerRef handler) {
    std::lock_guard<std::mutex> guard(appendLock_);
    auto grown = std::make_shared<List>(*items_.load());
    grown->push_back(std::move(handler));
    items_.store(std::move(grown));
}

int THttpRequestHandlers::Count() const {
    return static_cast<int>(Snapshot()->size());
}

IRequestHandlerRef THttpRequestHandlers::Item(int index) const {
    const std::shared_ptr<const List> items = Snapshot();
    if (index < 0 || index >= static_cast<int>(items->size())) return nullptr;
    return (*items)[static_cast<std::size_t>(index)];
}

// ---- THttpServer -------------------------------------------------------------

THttpServer::THttpServer() : hostCheck_(platform::HostName()) {}

THttpServer::~THttpServer() {
    // No request may still be running in a handler when the handlers go.
    Shutdown();
}

void THttpServer::SetPeerFilter(TPeerFilter filter) {
    peerFilter_ = std::move(filter);
    OnAdmitPeer = [this](const std::string& address) { return AdmitPeer(address); };
}

bool THttpServer::AdmitPeer(const std::string& address) {
    if (!peerFilter_ || peerFilter_->Allows(address)) return true;
    std::lock_guard<std::mutex> guard(refusedLock_);
    if (refusedLogged_.size() >= MaxRefusedLogged) refusedLogged_.clear();
    if (refusedLogged_.insert(address).second) {
        try {
            LogLine("Refused connections from " + address + ": not in [server] allow");
        } catch (const std::exception&) {
            // An output that cannot be written does not open the door.
        }
    }
    return false;
}

bool THttpServer::MayWait(const THttpRequest& request) const {
    if (!SameText(request.Method, "GET") && !SameText(request.Method, "HEAD")) return true;
    if (request.Headers.IndexOfHeader("Authorization") >= 0) return true;
    const std::shared_ptr<const THttpRequestHandlers::List> handlers = Handlers.Snapshot();
    return std::any_of(handlers->begin(), handlers->end(),
                       [&request](const IRequestHandlerRef& handler) { return handler && handler->MayWait(request); });
}

void THttpServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    // Before any handler or hook sees the request. The cross-origin headers
    // go on first, so that refusals carry them too.
    AddCrossOriginHeaders(*response);
    if (!hostCheck_.Admit(*request, *response)) return;
    if (!AdmitCrossOrigin(*request, *response)) return;
    if (accessGate_) {
        if (!accessGate_->Admit(*request, *response)) return;
    } else if (passwordCheck_) {
        if (!passwordCheck_->Admit(*request, *response, request->PeerAddress)) return;
    }
    TSynHttpServer::DoHttpGet(request, response);
    // The snapshot keeps its handlers alive for the length of their calls.
    const std::shared_ptr<const THttpRequestHandlers::List> handlers = Handlers.Snapshot();
    for (const IRequestHandlerRef& handler : *handlers)
        if (handler && handler->HandleRequest(request, response)) return;
}
