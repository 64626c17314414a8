#pragma once
// TSynHttpServer: the TCP server turned into an HTTP/1.1 server. Each
// connection (THttpConnection) reads one request after the other: the
// request line, the headers and the body are read, the request is offered
// to DoHttpGet, and the response the application leaves is written back
// (keep-alive unless either side says "close"). The steps live in their own
// units: THttpPipeline (the conversation over bytes), THttpRequestReader with
// HttpFraming, THttpResponseWriter and THttpConditions.
//
// DoHttpGet runs on the connection's loop when MayWait says the request's
// answer is at hand, and on the work pool otherwise.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/net/HttpRequest.h"
#include "server/net/HttpRequestReader.h"
#include "server/net/HttpResponseWriter.h"
#include "server/net/SynSrv.h"

class TSynHttpServer;

using TSynOnHttpGet = std::function<void(TSynHttpServer& sender, std::unique_ptr<THttpRequest>& request,
                                         std::unique_ptr<THttpRequest>& response)>;
using TSynOnHttpExpect = std::function<void(TSynHttpServer& sender, THttpRequest& request, bool& bnContinue)>;

class TSynHttpServer : public TSynTcpServer {
public:
    TSynHttpServer();
    ~TSynHttpServer() override;

    // Logs the start or stop around the listener's own activation.
    void SetActive(bool value) override;

    // The application's hook: OnHttpGet when it is assigned. Raising ends
    // the connection without an answer.
    virtual void DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response);
    // Whether DoHttpGet may wait for this request (on another process, a
    // slow derivation): it then runs on the work pool. The base says true.
    virtual bool MayWait(const THttpRequest& request) const;

    // The time a request's head may take from its first byte
    // (HttpLimits::HeadTimeoutMs unless set; negative: only LineTimeout
    // between its bytes counts).
    int HeadTimeout() const { return headTimeout_.load(); }
    void SetHeadTimeout(int ms) { headTimeout_.store(ms); }

    // Set before activation.
    TSynOnHttpGet OnHttpGet;
    TSynOnHttpExpect OnExpect;

protected:
    std::unique_ptr<TSynTcpSrvConnection> CreateConnection(TEventLoop& loop, platform::SocketHandle socket,
                                                           const std::string& peerAddress,
                                                           std::unique_ptr<TConnectionRoster::Place> place) override;
    // A short 503 with "Connection: close" and "Retry-After".
    void RefuseConnection(platform::SocketHandle socket, const std::string& peerAddress, bool peerFull) override;

private:
    friend class THttpConnection;
    std::atomic<int> headTimeout_{HttpLimits::HeadTimeoutMs};
};
