#include "server/net/SynHttpServer.h"

#include "server/net/udebug.h"

TSynHttpServer::TSynHttpServer() {
    SetPort("80");
    // The requests are read by the HTTP engine itself, not as command lines:
    // an over-long request line is answered, and one empty line skipped.
    OnConnectionExecute = [this](TSynTcpSrvConnection& connection) { ServeConnection(connection); };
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

void TSynHttpServer::ServeConnection(TSynTcpSrvConnection& connection) {
    while (connection.Connected() && connection.AwaitInput(LineTimeout())) HandleRequest(connection);
}

void TSynHttpServer::HandleRequest(TSynTcpSrvConnection& connection) {
    // The request's messages leave in one write once its response is out.
    TLogBatch log;
    // Both objects are freed when this returns, also when an error escapes.
    auto request = std::make_unique<THttpRequest>();
    auto response = std::make_unique<THttpRequest>();
    if (!ReadRequest(connection, request, response)) return;
    DoHttpGet(request, response);
    if (!response) return;
    if (!request) request = std::make_unique<THttpRequest>();
    WriteResponse(connection, request, response);
    log.Flush();
}

bool TSynHttpServer::ReadRequest(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                                 std::unique_ptr<THttpRequest>& response) {
    request->Connection = &connection;
    response->Connection = &connection;
    // The connection's socket is both the source of the request and the sink
    // of an interim answer.
    platform::TcpSocket& socket = connection.Socket();
    THttpRequestReader reader(socket, socket, LineTimeout(), [this](THttpRequest& rq, bool& bnContinue) {
        if (OnExpect) OnExpect(*this, rq, bnContinue);
    });
    reader.SetHeadTimeout(HeadTimeout());
    switch (reader.ReadNext(*request, *response)) {
    case THttpRequestReader::Outcome::Ready: return true;
    case THttpRequestReader::Outcome::Refused: WriteResponse(connection, request, response); break;
    case THttpRequestReader::Outcome::Ended: break;
    }
    connection.Stop();
    return false;
}

void TSynHttpServer::DoHttpGet(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (OnHttpGet) OnHttpGet(*this, request, response);
}

void TSynHttpServer::WriteResponse(TSynTcpSrvConnection& connection, std::unique_ptr<THttpRequest>& request,
                                   std::unique_ptr<THttpRequest>& response) {
    THttpResponseWriter writer(connection.Socket());
    if (!writer.Write(*request, *response)) connection.Stop();
}

void TSynHttpServer::RefuseConnection(platform::TcpSocket& socket) {
    LogFormat("Server full (%d connections, none idle): refused a connection from %s", MaxConnections(),
              socket.PeerAddress().c_str());
    THttpRequest request;
    THttpRequest response;
    response.Protocol = "HTTP/1.1";
    response.SetStatusCode(503);
    response.Headers.SetHeader("Connection", "close");
    response.Headers.SetHeader("Retry-After", "1");
    response.Headers.SetHeader("Server", THttpRequestReader::ServerName);
    response.SetContentType("text/plain; charset=utf-8");
    response.Content = "The server is busy. Please try again in a moment.\r\n";
    THttpResponseWriter(socket).Write(request, response);
}
