#pragma once
// The URLs that reach the server: one for a browser on this computer, and one
// for each address under which other devices on the network (a phone) reach
// it.

#include <string>
#include <vector>

#include "platform/InterfaceAddresses.h"

struct TServerUrls {
    // For a browser on this computer; empty when the server listens on one
    // address that is not a loopback address (then the network URL is it).
    std::string ThisComputer;
    // For other devices on the network, one per non-loopback address: first
    // the likely home network (Wi-Fi or wired, then private ranges before
    // others), VPNs and networks of virtual machines last.
    std::vector<std::string> Network;
    // What each of Network is reached through, in the same order: "Wi-Fi",
    // "Ethernet", "VPN", "Virtual network" or "Network".
    std::vector<std::string> NetworkLabels;
};

// `listenAddress` is [server] address: empty or "0.0.0.0" listens on every
// interface, so every non-loopback address of `interfaces` (as
// platform::IPv4Interfaces gives them) reaches the server; one named address
// is the only one that does.
TServerUrls ServerUrls(const std::string& listenAddress, int port,
                       const std::vector<platform::InterfaceAddress>& interfaces);

// "http://ADDRESS:PORT/".
std::string ServerUrl(const std::string& host, int port);

// Whether an address text (IPv4 dotted, IPv6 or IPv4-mapped IPv6) is one of
// this computer's loopback addresses; text that is no address is not.
bool IsLoopbackAddress(const std::string& address);
