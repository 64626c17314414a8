#pragma once
// TSynHttpServer: the line-mode TCP server turned into an HTTP/1.1 server.
// Each request line starts a request: the headers and the body are read from
// the same connection, the request is offered to DoHttpGet, and the response
// the application leaves is written back (keep-alive unless either side says
// "close").

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/Stream.h"
#include "platform/TcpSocket.h"
#include "server/net/HttpRequest.h"
#include "server/net/SynSrv.h"

class TSynHttpServer;

using TSynOnHttpGet = std::function<void(TSynHttpServer& sender, std::unique_ptr<THttpRequest>& request,
                                         std::unique_ptr<THttpRequest>& response)>;
using TSynOnHttpExpect = std::function<void(TSynHttpServer& sender, THttpRequest& request, bool& bnContinue)>;

class TSynHttpServer : public TSynTcpServer {
public:
    // The value of the Server header of every response.
    static constexpr const char* ServerName = "ZevUzizUra/1.0";
    // Limits that keep the memory of one connection bounded.
    static constexpr int MaxHeaderLines = 100;
    static constexpr std::size_t MaxHeaderLineLength = 65536;
    static constexpr std::int64_t MaxBodyLength = 16 * 1024 * 1024;

    TSynHttpServer();
    ~TSynHttpServer() override;

    // Logs the start or stop around the listener's own activation.
    void SetActive(bool value) override;

    // The routine installed as OnCommand: one request, from its request line
    // to the end of its response.
    void HandleCommand(TSynTcpSrvConnection& connection, const std::string& line);

    // Reads the rest of the request and prepares the response. False when the
    // request ended early (failed read, unsupported version, refused
    // expectation, a limit passed): the connection is then stopped and the
    // request is not dispatched.
    virtual bool ReadRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                             const std::string& line, std::unique_ptr<THttpRequest>& response);
    // The application's hook: OnHttpGet when it is assigned.
    virtual void DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response);
    // Completes the response (cookies, Date, length, conditions, ranges) and
    // sends it.
    virtual void WriteResponse(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                               std::unique_ptr<THttpRequest>& response);

    TSynOnHttpGet OnHttpGet;
    TSynOnHttpExpect OnExpect;

private:
    // Answers a request that passed a limit and ends the connection.
    void RefuseRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                       std::unique_ptr<THttpRequest>& response, int statusCode);
};

// Reads header lines up to the empty line into `headers` and logs them (with
// secret values masked). False on time-out or socket error; `limitStatus`
// (when given) is set to an HTTP status when a limit on the count or length
// of lines was passed. A non-empty `logFirst` is a log message that goes out
// in the same write before the header message, or alone when reading fails.
bool ReadHeaders(platform::TcpSocket& socket, THeaderList& headers, int timeoutMs, int* limitStatus = nullptr,
                 std::string_view logFirst = {});

// Sends up to `size` bytes of the stream (all of it when size is negative) in
// pieces of at most 16384 bytes, optionally in chunked coding. False when the
// stream or the socket failed. `sent` (when given) receives the count of body
// bytes sent.
bool SendStreamBody(platform::TcpSocket& socket, platform::Stream& stream, bool chunked, std::int64_t size,
                    std::int64_t* sent = nullptr);
// Reads a Range header value ("bytes=a-b", "bytes=a-", "bytes=-n"); only
// single ranges are accepted.
bool ParseRange(const std::string& value, bool knownSize, std::int64_t size, std::int64_t& start, std::int64_t& count);
void SkipStream(platform::Stream& stream, std::int64_t count);
std::int64_t StreamRemaining(platform::Stream& stream);

// The header block with the values of secret headers (credentials, cookies)
// replaced, for the log.
std::string MaskedHeaderText(const THeaderList& headers);
