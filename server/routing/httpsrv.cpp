#include "server/routing/httpsrv.h"

#include <exception>

#include "platform/HostName.h"
#include "server/net/udebug.h"

namespace {

// Refused addresses remembered for the log; a scan of many addresses starts
// the record afresh rather than growing it without end.
constexpr std::size_t MaxRefusedLogged = 4096;

}  // namespace

// ---- THTTPRequestHandlers ----------------------------------------------------

THTTPRequestHandlers::~THTTPRequestHandlers() {
    for (auto& handler : items_) handler.reset();
}

void THTTPRequestHandlers::Append(IRequestHandlerRef handler) {
    std::lock_guard<std::mutex> guard(lock_);
    items_.push_back(std::move(handler));
}

int THTTPRequestHandlers::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(items_.size());
}

IRequestHandlerRef THTTPRequestHandlers::Item(int index) const {
    std::lock_guard<std::mutex> guard(lock_);
    if (index < 0 || index >= static_cast<int>(items_.size())) return nullptr;
    return items_[static_cast<std::size_t>(index)];
}

// ---- THTTPServer -------------------------------------------------------------

THTTPServer::THTTPServer() : hostCheck_(platform::HostName()) {}

THTTPServer::~THTTPServer() {
    // No request may still be running in a handler when the handlers go.
    Shutdown();
}

void THTTPServer::SetPeerFilter(TPeerFilter filter) {
    peerFilter_ = std::move(filter);
    OnAdmitPeer = [this](const std::string& address) { return AdmitPeer(address); };
}

bool THTTPServer::AdmitPeer(const std::string& address) {
    if (!peerFilter_ || peerFilter_->Allows(address)) return true;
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

void THTTPServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    // Before any handler or hook sees the request.
    if (!hostCheck_.Admit(*request, *response)) return;
    if (passwordCheck_) {
        const std::string peer = request->Connection ? request->Connection->Socket().PeerAddress() : std::string();
        if (!passwordCheck_->Admit(*request, *response, peer)) return;
    }
    TSynHttpServer::DoHttpGet(request, response);
    const int count = Handlers.Count();
    for (int i = 0; i < count; ++i) {
        // The reference keeps the handler alive for the length of its call.
        const IRequestHandlerRef handler = Handlers.Item(i);
        if (handler && handler->HandleRequest(request, response)) return;
    }
}
