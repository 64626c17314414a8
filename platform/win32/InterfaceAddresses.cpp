#include "platform/InterfaceAddresses.h"

#include <winsock2.h>
#include <ws2tcpip.h>
// After winsock2.h, whose types it uses.
#include <iphlpapi.h>

#include <algorithm>
#include <cwchar>
#include <string_view>
#include <vector>

#include "platform/CodePage.h"

namespace platform {

namespace {

// The adapters with their IPv4 addresses; empty when they cannot be read. The
// list may grow between two calls when an adapter comes up, so the size the
// system asks for is tried a few times.
std::vector<unsigned char> AdapterList() {
    constexpr ULONG Flags = GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    for (int attempt = 0; attempt < 4; ++attempt) {
        buffer.resize(size);
        const ULONG rc = ::GetAdaptersAddresses(AF_INET, Flags, nullptr,
                                                reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
        if (rc == NO_ERROR) return buffer;
        if (rc != ERROR_BUFFER_OVERFLOW) break;
    }
    return {};
}

std::string WideText(const wchar_t* text) {
    if (text == nullptr) return {};
    return Utf16ToUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text)));
}

bool Mentions(const IP_ADAPTER_ADDRESSES& adapter, const wchar_t* word) {
    return adapter.Description != nullptr && std::wcsstr(adapter.Description, word) != nullptr;
}

// Windows gives every adapter a type; the software ones that pose as wired
// adapters (virtual machines' switches, VPN clients' TAP drivers) say what
// they are in their description.
InterfaceKind KindOf(const IP_ADAPTER_ADDRESSES& adapter) {
    switch (adapter.IfType) {
    case IF_TYPE_SOFTWARE_LOOPBACK: return InterfaceKind::Loopback;
    case IF_TYPE_IEEE80211: return InterfaceKind::WiFi;
    case IF_TYPE_PPP:
    case IF_TYPE_TUNNEL:
    case IF_TYPE_PROP_VIRTUAL: return InterfaceKind::Vpn;
    case IF_TYPE_ETHERNET_CSMACD:
        if (Mentions(adapter, L"TAP") || Mentions(adapter, L"VPN") || Mentions(adapter, L"WireGuard"))
            return InterfaceKind::Vpn;
        if (Mentions(adapter, L"Hyper-V") || Mentions(adapter, L"VirtualBox") || Mentions(adapter, L"VMware") ||
            Mentions(adapter, L"Virtual"))
            return InterfaceKind::Virtual;
        return InterfaceKind::Ethernet;
    default: return InterfaceKind::Other;
    }
}

}  // namespace

std::vector<InterfaceAddress> IPv4Interfaces() {
    std::vector<unsigned char> buffer = AdapterList();
    if (buffer.empty()) return {};
    std::vector<InterfaceAddress> interfaces;
    for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter != nullptr;
         adapter = adapter->Next) {
        if (adapter->OperStatus != IfOperStatusUp) continue;
        for (auto* unicast = adapter->FirstUnicastAddress; unicast != nullptr; unicast = unicast->Next) {
            const SOCKADDR* address = unicast->Address.lpSockaddr;
            if (address == nullptr || address->sa_family != AF_INET) continue;
            char text[INET_ADDRSTRLEN] = {};
            const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(address);
            if (::inet_ntop(AF_INET, &ipv4->sin_addr, text, sizeof text) == nullptr) continue;
            const bool known = std::any_of(interfaces.begin(), interfaces.end(),
                                           [&text](const InterfaceAddress& known) { return known.Address == text; });
            if (!known) interfaces.push_back({text, WideText(adapter->FriendlyName), KindOf(*adapter)});
        }
    }
    return interfaces;
}

}  // namespace platform
