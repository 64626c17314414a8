#pragma once
// The IPv4 addresses of the machine's network interfaces, with what kind of
// network each interface is, so that a phone can be offered the address of
// the home network first.

#include <string>
#include <vector>

namespace platform {

enum class InterfaceKind {
    Loopback,
    WiFi,
    Ethernet,  // a wired adapter (or a bridge over one)
    Vpn,       // a tunnel: a VPN, a point-to-point link
    Virtual,   // a network of virtual machines or containers
    Other,
};

struct InterfaceAddress {
    std::string Address;  // dotted ("192.168.1.20")
    std::string Name;     // the system's name of the interface (Linux "wlp2s0"; Windows "Wi-Fi 2"), UTF-8
    InterfaceKind Kind = InterfaceKind::Other;
    bool operator==(const InterfaceAddress&) const = default;
};

// The IPv4 addresses of every interface that is up, loopback included, each
// address once, in the order the system lists them. Empty when the system
// cannot list them.
std::vector<InterfaceAddress> IPv4Interfaces();

}  // namespace platform
