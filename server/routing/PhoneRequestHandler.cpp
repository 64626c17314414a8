#include "server/routing/PhoneRequestHandler.h"

#include "platform/InterfaceAddresses.h"
#include "server/net/SynSrv.h"
#include "server/net/ZevUzizUra.h"
#include "server/routing/ServerUrls.h"

namespace {

// A request without a connection (made up in a test) comes from nobody known.
bool FromThisComputer(const THttpRequest& request) {
    return request.Connection && IsLoopbackAddress(request.Connection->Socket().PeerAddress());
}

}  // namespace

TPhoneRequestHandler::TPhoneRequestHandler(std::string listenAddress, int port)
    : TPhoneRequestHandler(std::move(listenAddress), port, platform::IPv4InterfaceAddresses) {}

TPhoneRequestHandler::TPhoneRequestHandler(std::string listenAddress, int port, AddressList addresses)
    : listenAddress_(std::move(listenAddress)), port_(port), addresses_(std::move(addresses)) {}

bool TPhoneRequestHandler::HandleRequest(std::unique_ptr<THttpRequest>& request,
                                         std::unique_ptr<THttpRequest>& response) {
    if (TargetPath(request->URL) != "/phone" || !FromThisComputer(*request)) return false;
    const TServerUrls urls = ServerUrls(listenAddress_, port_, addresses_());
    response->SetStatusCode(200);
    response->Content = PhoneAnswer(urls.Network);
    response->SetContentType("application/json");
    // The addresses change with the network; a stored answer would be stale.
    response->Headers.SetHeader("Cache-Control", "no-store");
    return true;
}

std::string PhoneAnswer(const std::vector<std::string>& networkUrls) {
    // The URLs hold only digits, dots, colons and slashes: nothing to escape.
    std::string json = "{\"urls\":[";
    for (std::size_t i = 0; i < networkUrls.size(); ++i) json += (i ? ",\"" : "\"") + networkUrls[i] + "\"";
    return json + "]}";
}
