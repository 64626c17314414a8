#pragma once
// TSynHttpServer: the TCP server turned into an HTTP/1.1 server. Each
// connection reads one request after the other: the request line, the
// headers and the body are read, the request is offered to DoHttpGet, and the
// response the application leaves is written back (keep-alive unless either
// side says "close"). The steps live in their own units, over the
// connection's socket: THttpRequestReader (ReadHeaders) with HttpFraming,
// THttpResponseWriter (SendStreamBody, SkipStream, StreamRemaining) and
// THttpConditions (ParseRange).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Stream.h"
#include "platform/TcpSocket.h"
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

    // The routine installed as OnConnectionExecute: the connection's requests
    // until it ends. Between requests the connection waits as idle, up to
    // LineTimeout for the first byte of the next one.
    void ServeConnection(TSynTcpSrvConnection& connection);
    // One request, from its request line to the end of its response.
    void HandleRequest(TSynTcpSrvConnection& connection);

    // Reads the request and prepares the response. False when the request
    // ended early (failed read, a malformed head, an unsupported version, a
    // refused expectation, a limit passed): the connection is then stopped
    // and the request is not dispatched.
    virtual bool ReadRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                             std::unique_ptr<THttpRequest>& response);
    // The application's hook: OnHttpGet when it is assigned.
    virtual void DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response);
    // Completes the response (cookies, Date, length, conditions, ranges) and
    // sends it.
    virtual void WriteResponse(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                               std::unique_ptr<THttpRequest>& response);

    // The time a request's head may take from its first byte
    // (HttpLimits::HeadTimeoutMs unless set; negative: only each line's
    // LineTimeout counts).
    int HeadTimeout() const { return headTimeout_.load(); }
    void SetHeadTimeout(int ms) { headTimeout_.store(ms); }

    TSynOnHttpGet OnHttpGet;
    TSynOnHttpExpect OnExpect;

protected:
    // A short 503 with "Connection: close" and "Retry-After".
    void RefuseConnection(platform::TcpSocket& socket) override;

private:
    std::atomic<int> headTimeout_{HttpLimits::HeadTimeoutMs};
};

// ReadHeaders: HttpRequestReader.h; the framing rules: HttpFraming.h; SendStreamBody,
// SkipStream, StreamRemaining: HttpResponseWriter.h; ParseRange:
// HttpConditions.h; MaskedHeaderText: HeaderList.h.
