#pragma once
// TPeerFilter: the addresses that may connect to the server, as a list of
// single addresses and networks ("127.0.0.1", "192.168.0.0/16", "fd00::/8").
// IPv4 and IPv6 share one space: an IPv4 entry is kept as its IPv4-mapped
// IPv6 form, so "::ffff:10.1.2.3" from a dual-stack socket meets "10.0.0.0/8".

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using TIPAddress = std::array<std::uint8_t, 16>;

class TPeerFilter {
public:
    // Loopback, the private and shared (carrier-grade NAT, mesh VPN) IPv4
    // ranges, link-local and IPv6 unique-local: every network a home or office
    // reaches the PC from, and none of the internet.
    static TPeerFilter Default();

    // The filter of the entries; an empty entry is skipped. nullopt when an
    // entry does not parse, with that entry in `badEntry`: a list that is
    // partly misread would open or close more than it says.
    static std::optional<TPeerFilter> Parse(const std::vector<std::string>& entries, std::string& badEntry);

    // Whether an address text (IPv4 dotted or IPv6) lies in one of the
    // networks. Text that is no address is never allowed.
    bool Allows(std::string_view address) const;

private:
    struct Network {
        TIPAddress Address;  // host bits cleared
        int PrefixBits;      // in the IPv6 space
    };
    static std::optional<Network> ParseNetwork(std::string_view entry);

    std::vector<Network> networks_;
};

// An IPv4 text ("192.168.1.2": four decimal numbers of 0 to 255 without
// leading zeros) as its IPv4-mapped IPv6 address.
std::optional<TIPAddress> ParseIPv4Address(std::string_view text);
// An IPv4 or IPv6 text ("fe80::1", "::ffff:10.0.0.1"); a zone ("%eth0") is
// refused.
std::optional<TIPAddress> ParseIPAddress(std::string_view text);
