#include "server/routing/ServerUrls.h"

#include "server/net/PeerFilter.h"

namespace {

bool ListensEverywhere(const std::string& listenAddress) {
    return listenAddress.empty() || listenAddress == "0.0.0.0";
}

}  // namespace

std::string ServerUrl(const std::string& host, int port) {
    return "http://" + host + ":" + std::to_string(port) + "/";
}

bool IsLoopbackAddress(const std::string& address) {
    static const TPeerFilter loopback = [] {
        std::string unused;
        return *TPeerFilter::Parse({"127.0.0.0/8", "::1"}, unused);
    }();
    return loopback.Allows(address);
}

TServerUrls ServerUrls(const std::string& listenAddress, int port, const std::vector<std::string>& interfaceAddresses) {
    TServerUrls urls;
    if (!ListensEverywhere(listenAddress)) {
        // localhost names 127.0.0.1 (and ::1, which the browser then leaves
        // for it), so any other loopback address has to be written out.
        if (listenAddress == "127.0.0.1")
            urls.ThisComputer = ServerUrl("localhost", port);
        else if (IsLoopbackAddress(listenAddress))
            urls.ThisComputer = ServerUrl(listenAddress, port);
        else
            urls.Network.push_back(ServerUrl(listenAddress, port));
        return urls;
    }
    urls.ThisComputer = ServerUrl("localhost", port);
    for (const std::string& address : interfaceAddresses)
        if (!IsLoopbackAddress(address)) urls.Network.push_back(ServerUrl(address, port));
    return urls;
}
