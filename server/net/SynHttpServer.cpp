#include "server/net/SynHttpServer.h"

#include "platform/SocketIo.h"
#include "server/net/HttpConnection.h"
#include "server/net/udebug.h"

TSynHttpServer::TSynHttpServer() {
    SetPort("80");
}

TSynHttpServer::~TSynHttpServer() {
    // Deactivate through this class's SetActive (so the stop is logged) and
    // end every connection before the members go.
    Shutdown();
}

void TSynHttpServer::SetActive(bool value) {
    if (value == Active()) return;
    LogFormat("%s http server on port %s", value ? "Starting" : "Stoping", Port().c_str());
    TSynTcpServer::SetActive(value);
    // A socket that could not listen is the caller's to report (ListenError).
    if (Active() == value) LogLine("Done.");
}

void TSynHttpServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (OnHttpGet) OnHttpGet(*this, request, response);
}

bool TSynHttpServer::MayWait(const THttpRequest&) const {
    return true;
}

std::unique_ptr<TSynTcpSrvConnection> TSynHttpServer::CreateConnection(
    TEventLoop& loop, platform::SocketHandle socket, const std::string& peerAddress,
    std::unique_ptr<TConnectionRoster::Place> place) {
    return std::make_unique<THttpConnection>(*this, loop, socket, peerAddress, std::move(place));
}

void TSynHttpServer::RefuseConnection(platform::SocketHandle socket, const std::string& peerAddress, bool peerFull) {
    if (peerFull)
        LogFormat("Too many connections from %s (%d): refused one more", peerAddress.c_str(), MaxConnectionsPerPeer());
    else
        LogFormat("Server full (%d connections, none idle): refused a connection from %s", MaxConnections(),
                  peerAddress.c_str());
    THttpRequest request;
    THttpRequest response;
    response.Protocol = "HTTP/1.1";
    response.SetStatusCode(503);
    response.Headers.SetHeader("Connection", "close");
    response.Headers.SetHeader("Retry-After", "1");
    response.Headers.SetHeader("Server", THttpRequestReader::ServerName);
    response.SetContentType("text/plain; charset=utf-8");
    response.Content = "The server is busy. Please try again in a moment.\r\n";
    // Small enough for the empty send buffer of a new connection: one send,
    // never a wait.
    const std::string bytes = THttpResponseWriter::Prepare(request, response).bytes;
    platform::SendSome(socket, bytes.data(), bytes.size());
}
