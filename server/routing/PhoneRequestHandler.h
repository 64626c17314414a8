#pragma once
// TPhoneRequestHandler ("/phone"): tells the page opened on this computer
// under which URLs a phone on the same network reaches the server, as JSON:
// {"urls":["http://192.168.1.20:20800/"]} (an empty list when the server
// listens on this computer alone). Only a peer on a loopback address gets it;
// for any other the path is not this handler's, so it is answered like any
// missing file and the server's addresses stay unknown to it. The Host check
// and the password apply to it as to every request.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/routing/RequestHandlerIntf.h"

class TPhoneRequestHandler : public IRequestHandler {
public:
    // The machine's IPv4 addresses, asked at every request: a laptop that
    // joins another network has other ones.
    using AddressList = std::function<std::vector<std::string>()>;

    // `listenAddress` is [server] address, `port` the port the server
    // listens on; the addresses come from platform::IPv4InterfaceAddresses.
    TPhoneRequestHandler(std::string listenAddress, int port);
    TPhoneRequestHandler(std::string listenAddress, int port, AddressList addresses);

    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "phone"; }

private:
    const std::string listenAddress_;
    const int port_;
    const AddressList addresses_;
};

// The JSON answer for the network URLs.
std::string PhoneAnswer(const std::vector<std::string>& networkUrls);
