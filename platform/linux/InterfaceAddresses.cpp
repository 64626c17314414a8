#include "platform/InterfaceAddresses.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <string_view>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <unistd.h>

namespace platform {

namespace {

struct FreeInterfaceList {
    void operator()(ifaddrs* list) const { ::freeifaddrs(list); }
};

bool Exists(const std::string& path) {
    return ::access(path.c_str(), F_OK) == 0;
}

std::string SysPath(std::string_view name) {
    return "/sys/class/net/" + std::string(name);
}

bool IsHardware(std::string_view name) {
    return Exists(SysPath(name) + "/device");
}

// A bridge is as real as what it bridges: a wired adapter among its ports
// makes it the wired network; one of containers' links only is virtual.
bool BridgesHardware(std::string_view name) {
    std::error_code error;
    for (const auto& port : std::filesystem::directory_iterator(SysPath(name) + "/brif", error))
        if (IsHardware(port.path().filename().string())) return true;
    return false;
}

// Tunnels whose drivers say nothing a file could tell, known by their names.
bool HasTunnelName(std::string_view name) {
    constexpr std::array<std::string_view, 7> prefixes = {"tun", "tap", "wg", "ppp", "tailscale", "zt", "nordlynx"};
    return std::any_of(prefixes.begin(), prefixes.end(), [name](std::string_view p) { return name.starts_with(p); });
}

InterfaceKind KindOf(const ifaddrs& entry) {
    const std::string_view name = entry.ifa_name;
    if ((entry.ifa_flags & IFF_LOOPBACK) != 0) return InterfaceKind::Loopback;
    const std::string sys = SysPath(name);
    if (Exists(sys + "/wireless") || Exists(sys + "/phy80211")) return InterfaceKind::WiFi;
    if ((entry.ifa_flags & IFF_POINTOPOINT) != 0 || Exists(sys + "/tun_flags") || HasTunnelName(name))
        return InterfaceKind::Vpn;
    if (IsHardware(name)) return InterfaceKind::Ethernet;
    if (Exists(sys + "/bridge")) return BridgesHardware(name) ? InterfaceKind::Ethernet : InterfaceKind::Virtual;
    if (Exists(sys)) return InterfaceKind::Virtual;  // veth, dummy, macvlan: made in software
    return InterfaceKind::Other;
}

}  // namespace

std::vector<InterfaceAddress> IPv4Interfaces() {
    ifaddrs* first = nullptr;
    if (::getifaddrs(&first) != 0) return {};
    const std::unique_ptr<ifaddrs, FreeInterfaceList> list(first);
    std::vector<InterfaceAddress> interfaces;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        if ((entry->ifa_flags & IFF_UP) == 0) continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) == nullptr) continue;
        // An address on two interfaces (a bridge and its port) is one place.
        const bool known = std::any_of(interfaces.begin(), interfaces.end(),
                                       [&text](const InterfaceAddress& known) { return known.Address == text; });
        if (!known) interfaces.push_back({text, entry->ifa_name, KindOf(*entry)});
    }
    return interfaces;
}

}  // namespace platform
