#include "tray/ServerProbe.h"

#include <utility>

#include "platform/TcpSocket.h"

ServerProbe::ServerProbe(std::string host, std::string port, int timeoutMs)
    : request_([this, host = std::move(host), port = std::move(port), timeoutMs] {
          answered_ = Ask(host, port, timeoutMs);
          done_ = true;
      }) {}

ServerProbe::~ServerProbe() {
    request_.join();
}

bool ServerProbe::Ask(const std::string& host, const std::string& port, int timeoutMs) {
    platform::TcpSocket socket;
    socket.Connect(host, port);
    if (socket.LastError() != 0) return false;
    // The name the URL carries, so that the server's Host check sees what a
    // browser would send.
    socket.SendString("HEAD / HTTP/1.1\r\nHost: " + host + ":" + port + "\r\nConnection: close\r\n\r\n");
    if (socket.LastError() != 0) return false;
    const std::string statusLine = socket.RecvLine(timeoutMs);
    return statusLine.starts_with("HTTP/");
}
