#include "server/routing/httpsrv.h"

#include "platform/HostName.h"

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

void THTTPServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    // Before any handler or hook sees the request.
    if (!hostCheck_.Admit(*request, *response)) return;
    TSynHttpServer::DoHttpGet(request, response);
    const int count = Handlers.Count();
    for (int i = 0; i < count; ++i) {
        // The reference keeps the handler alive for the length of its call.
        const IRequestHandlerRef handler = Handlers.Item(i);
        if (handler && handler->HandleRequest(request, response)) return;
    }
}
