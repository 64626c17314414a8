/*
 * Decides whether a peer's address text lies in one of a list of networks. List entries and peer
 * addresses go through ParseIPAddress into the same 16-byte form, so one comparison serves IPv4
 * and IPv6. ParseNetwork clears an entry's host bits once and keeps its prefix length; Allows
 * masks the peer with each network's prefix and compares the bytes. Parsing is strict: text that
 * does not fit the grammar yields nullopt, which Allows turns into a refusal.
 */
#include "server/net/PeerFilter.h"

#include <algorithm>

namespace {

// The IPv4 block of the IPv6 space: ::ffff:0:0/96.
constexpr int IPv4MappedPrefix = 96;

// Each entry here must parse, because Default dereferences the result of ParseNetwork unchecked.
constexpr std::string_view DefaultNetworks[] = {
    "127.0.0.0/8",   "::1/128",        "10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16",
    "100.64.0.0/10", "169.254.0.0/16", "fe80::/10",  "fc00::/7",
};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

int HexValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decimal number without sign and leading zeros, at most `limit`.
std::optional<int> DecimalUpTo(std::string_view text, int limit) {
    // Three digits at most keep the sum far from overflow. "010" is refused because some parsers
    // read it as octal; a bare "0" passes.
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    int value = 0;
    for (char c : text) {
        if (!IsDigit(c)) return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (value > limit) return std::nullopt;
    return value;
}

// Cuts spaces and control characters at both ends. Without the unsigned cast, bytes above 127
// could be negative and count as blanks.
std::string_view Trimmed(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.front()) <= ' ') text.remove_prefix(1);
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.remove_suffix(1);
    return text;
}

// The 16-bit groups of one side of "::", each of 1 to 4 hex digits; the last
// may be a dotted IPv4 address, which fills two groups.
std::optional<std::vector<std::uint16_t>> HexGroups(std::string_view text, bool mayEndInIPv4) {
    std::vector<std::uint16_t> groups;
    // An empty side is valid: "::1" has no groups before the gap, "fe80::" none after it.
    if (text.empty()) return groups;
    for (;;) {
        const std::size_t colon = text.find(':');
        const std::string_view group = text.substr(0, colon);
        if (colon == std::string_view::npos && mayEndInIPv4 && group.find('.') != std::string_view::npos) {
            const auto v4 = ParseIPv4Address(group);
            if (!v4) return std::nullopt;
            groups.push_back(static_cast<std::uint16_t>((*v4)[12] << 8 | (*v4)[13]));
            groups.push_back(static_cast<std::uint16_t>((*v4)[14] << 8 | (*v4)[15]));
            return groups;
        }
        // An empty group means a stray colon, as in ":1" or "1:2:".
        if (group.empty() || group.size() > 4) return std::nullopt;
        unsigned value = 0;
        for (char c : group) {
            const int digit = HexValue(c);
            if (digit < 0) return std::nullopt;
            value = value * 16 + static_cast<unsigned>(digit);
        }
        groups.push_back(static_cast<std::uint16_t>(value));
        if (colon == std::string_view::npos) return groups;
        text.remove_prefix(colon + 1);
    }
}

std::optional<TIPAddress> ParseIPv6Address(std::string_view text) {
    const std::size_t gap = text.find("::");
    std::optional<std::vector<std::uint16_t>> head, tail;
    if (gap == std::string_view::npos) {
        head = HexGroups(text, true);
        tail.emplace();
        if (head && head->size() != 8) return std::nullopt;
    } else {
        // A dotted IPv4 part may only end the whole address, so the side before the gap refuses
        // one.
        head = HexGroups(text.substr(0, gap), false);
        tail = HexGroups(text.substr(gap + 2), true);
        // "::" stands for at least one group of zeros.
        if (head && tail && head->size() + tail->size() > 7) return std::nullopt;
    }
    if (!head || !tail) return std::nullopt;
    TIPAddress address{};
    auto put = [&address](std::size_t index, std::uint16_t group) {
        address[2 * index] = static_cast<std::uint8_t>(group >> 8);
        address[2 * index + 1] = static_cast<std::uint8_t>(group & 0xff);
    };
    for (std::size_t i = 0; i < head->size(); ++i) put(i, (*head)[i]);
    // The tail is aligned to the end: in "fe80::1" the 1 goes to group 8 - 1 + 0 = 7, and the
    // zeroed array already fills the gap.
    for (std::size_t i = 0; i < tail->size(); ++i) put(8 - tail->size() + i, (*tail)[i]);
    return address;
}

TIPAddress Masked(TIPAddress address, int prefixBits) {
    for (int i = 0; i < 16; ++i) {
        // The number of leading bits to keep in this byte. Prefix 108 (an IPv4 /12) gives 108 -
        // 104 = 4 for byte 13; 0xff00 >> 4 is 0x0ff0, whose low byte 0xf0 is the mask, so
        // 172.31.x.x becomes 172.16.0.0.
        const int keep = std::clamp(prefixBits - 8 * i, 0, 8);
        address[static_cast<std::size_t>(i)] &= static_cast<std::uint8_t>(0xff00 >> keep);
    }
    return address;
}

}  // namespace

std::optional<TIPAddress> ParseIPv4Address(std::string_view text) {
    TIPAddress address{};
    address[10] = address[11] = 0xff;
    for (std::size_t i = 12; i < 16; ++i) {
        const std::size_t dot = text.find('.');
        // The first three parts must end in a dot and the fourth must not, so "1.2.3" and
        // "1.2.3.4.5" both fail.
        if ((dot == std::string_view::npos) != (i == 15)) return std::nullopt;
        const auto part = DecimalUpTo(text.substr(0, dot), 255);
        if (!part) return std::nullopt;
        address[i] = static_cast<std::uint8_t>(*part);
        if (dot != std::string_view::npos) text.remove_prefix(dot + 1);
    }
    return address;
}

std::optional<TIPAddress> ParseIPAddress(std::string_view text) {
    if (text.find(':') == std::string_view::npos) return ParseIPv4Address(text);
    return ParseIPv6Address(text);
}

TPeerFilter TPeerFilter::Default() {
    TPeerFilter filter;
    for (std::string_view entry : DefaultNetworks) filter.networks_.push_back(*ParseNetwork(entry));
    return filter;
}

std::optional<TPeerFilter> TPeerFilter::Parse(const std::vector<std::string>& entries, std::string& badEntry) {
    TPeerFilter filter;
    for (const std::string& entry : entries) {
        // Skipped before parsing, since a blank entry would otherwise fail the whole list.
        if (Trimmed(entry).empty()) continue;
        const auto network = ParseNetwork(entry);
        if (!network) {
            badEntry = entry;
            return std::nullopt;
        }
        filter.networks_.push_back(*network);
    }
    return filter;
}

std::optional<TPeerFilter::Network> TPeerFilter::ParseNetwork(std::string_view entry) {
    entry = Trimmed(entry);
    const std::size_t slash = entry.find('/');
    const std::string_view addressText = entry.substr(0, slash);
    const auto address = ParseIPAddress(addressText);
    if (!address) return std::nullopt;
    const bool v4 = addressText.find(':') == std::string_view::npos;
    // Without a slash the entry is a single address: all 128 bits count, for IPv4 too.
    int prefixBits = 128;
    if (slash != std::string_view::npos) {
        const auto bits = DecimalUpTo(entry.substr(slash + 1), v4 ? 32 : 128);
        if (!bits) return std::nullopt;
        prefixBits = v4 ? IPv4MappedPrefix + *bits : *bits;
    }
    return Network{Masked(*address, prefixBits), prefixBits};
}

bool TPeerFilter::Allows(std::string_view address) const {
    const auto parsed = ParseIPAddress(address);
    if (!parsed) return false;
    // Both sides are masked alike, so equal bytes mean the same network. An empty list allows
    // nobody.
    return std::any_of(networks_.begin(), networks_.end(), [&parsed](const Network& network) {
        return Masked(*parsed, network.PrefixBits) == network.Address;
    });
}
