/*
 * Builds the http URLs that lead to the server from its listen address, port and the interface
 * list handed in. ServerUrls first asks whether the listen address is a wildcard: if so, it gives
 * a localhost URL plus one URL per non-loopback interface address, in the order RankedForPhones
 * sets; one named address gives exactly one URL. AddNetworkUrl alone appends to Network and
 * NetworkLabels, which keeps the two lists equal in length and order. Address ranges are tested
 * with filters held in function-local statics, built once at first use.
 */
#include "server/routing/ServerUrls.h"

#include <algorithm>

#include "server/net/PeerFilter.h"

namespace {

bool ListensEverywhere(const std::string& listenAddress) {
    return listenAddress.empty() || listenAddress == "0.0.0.0";
}

std::string LabelOf(platform::InterfaceKind kind) {
    switch (kind) {
    case platform::InterfaceKind::WiFi: return "Wi-Fi";
    case platform::InterfaceKind::Ethernet: return "Ethernet";
    case platform::InterfaceKind::Vpn: return "VPN";
    case platform::InterfaceKind::Virtual: return "Virtual network";
    default: return "Network";
    }
}

// Lower ranks are offered first. Wi-Fi and Ethernet tie at 0, which leaves the choice between them
// to RangeRank; a kind not named here gets 1, ahead of VPNs.
int KindRank(platform::InterfaceKind kind) {
    switch (kind) {
    case platform::InterfaceKind::WiFi:
    case platform::InterfaceKind::Ethernet: return 0;
    case platform::InterfaceKind::Vpn: return 2;
    case platform::InterfaceKind::Virtual: return 3;
    default: return 1;
    }
}

// Home routers hand out 192.168.x.x most often, then 10.x.x.x and
// 172.16-31.x.x; a link-local address (169.254.x.x) means no router answered.
int RangeRank(const std::string& address) {
    // The result of Parse is dereferenced without a test, so the ranges written in this function
    // must be ones that Parse accepts.
    static const TPeerFilter home = [] {
        std::string unused;
        return *TPeerFilter::Parse({"192.168.0.0/16"}, unused);
    }();
    static const TPeerFilter otherPrivate = [] {
        std::string unused;
        return *TPeerFilter::Parse({"10.0.0.0/8", "172.16.0.0/12"}, unused);
    }();
    static const TPeerFilter linkLocal = [] {
        std::string unused;
        return *TPeerFilter::Parse({"169.254.0.0/16"}, unused);
    }();
    if (home.Allows(address)) return 0;
    if (otherPrivate.Allows(address)) return 1;
    if (linkLocal.Allows(address)) return 3;
    return 2;
}

// The address's URL, labelled by the interface that has it.
void AddNetworkUrl(TServerUrls& urls, const std::string& address, int port,
                   const std::vector<platform::InterfaceAddress>& interfaces) {
    // Matched by exact text, first entry first; an address that no interface lists is labelled
    // "Network".
    const auto entry = std::find_if(interfaces.begin(), interfaces.end(),
                                    [&address](const platform::InterfaceAddress& e) { return e.Address == address; });
    urls.Network.push_back(ServerUrl(address, port));
    urls.NetworkLabels.push_back(LabelOf(entry == interfaces.end() ? platform::InterfaceKind::Other : entry->Kind));
}

// The order in which a phone is offered the addresses.
std::vector<platform::InterfaceAddress> RankedForPhones(std::vector<platform::InterfaceAddress> interfaces) {
    std::stable_sort(interfaces.begin(), interfaces.end(),
                     [](const platform::InterfaceAddress& a, const platform::InterfaceAddress& b) {
                         const int kindA = KindRank(a.Kind), kindB = KindRank(b.Kind);
                         if (kindA != kindB) return kindA < kindB;
                         return RangeRank(a.Address) < RangeRank(b.Address);
                     });
    return interfaces;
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

TServerUrls ServerUrls(const std::string& listenAddress, int port,
                       const std::vector<platform::InterfaceAddress>& interfaces) {
    TServerUrls urls;
    if (!ListensEverywhere(listenAddress)) {
        // localhost names 127.0.0.1 (and ::1, which the browser then leaves
        // for it), so any other loopback address has to be written out.
        if (listenAddress == "127.0.0.1")
            urls.ThisComputer = ServerUrl("localhost", port);
        else if (IsLoopbackAddress(listenAddress))
            urls.ThisComputer = ServerUrl(listenAddress, port);
        else
            AddNetworkUrl(urls, listenAddress, port, interfaces);
        return urls;
    }
    urls.ThisComputer = ServerUrl("localhost", port);
    // Ranking works on a copy, and the loop keeps that copy alive until it ends.
    for (const platform::InterfaceAddress& entry : RankedForPhones(interfaces))
        if (!IsLoopbackAddress(entry.Address)) AddNetworkUrl(urls, entry.Address, port, interfaces);
    return urls;
}
