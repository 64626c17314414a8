// Who may connect: address texts, networks and the default list, as tables.

#include "server/net/PeerFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks which peer addresses a filter lets in, for the built-in list and for lists parsed from
// text. Parse turns entries into a filter, or returns nothing and puts the offending entry into
// `bad`; Allows then takes the peer's address as text and refuses whatever is not an address. The
// last test checks the address parser on its own, including that an IPv4 address and its ::ffff:
// form give the same value.
TEST(PeerFilter, DefaultLetsLocalNetworksInAndTheInternetOut) {
    const TPeerFilter filter = TPeerFilter::Default();
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},
        {"127.255.255.254", true},
        {"10.1.2.3", true},
        {"172.16.0.1", true},
        {"172.31.255.255", true},
        {"172.15.255.255", false},
        {"172.32.0.0", false},
        {"192.168.1.20", true},
        {"192.169.0.1", false},
        {"100.64.0.1", true},
        {"100.127.255.255", true},
        {"100.128.0.0", false},
        {"169.254.10.10", true},
        {"8.8.8.8", false},
        {"1.1.1.1", false},
        {"0.0.0.0", false},
        {"::1", true},
        {"::2", false},
        {"fe80::1", true},
        {"febf::1", true},
        {"fec0::1", false},
        {"fd12:3456::1", true},
        {"fc00::", true},
        {"2001:db8::1", false},
        {"::ffff:192.168.1.2", true},
        {"::ffff:8.8.8.8", false},
        // Text that is no address never passes.
        {"", false},
        {"localhost", false},
        {"192.168.1", false},
    };
    for (const Case& c : cases) EXPECT_EQ(filter.Allows(c.address), c.allowed) << c.address;
}

TEST(PeerFilter, ListedAddressesAndNetworks) {
    std::string bad;
    const auto filter =
        TPeerFilter::Parse({" 127.0.0.1 ", "", "192.168.4.7/24", "10.0.0.0/31", "fd00::/8", "2001:db8::5"}, bad);
    ASSERT_TRUE(filter) << bad;
    struct Case {
        const char* address;
        bool allowed;
    };
    const Case cases[] = {
        {"127.0.0.1", true},    {"127.0.0.2", false},  // one address is not its network
        {"192.168.4.1", true},  {"192.168.4.255", true},
        {"192.168.5.1", false},  // host bits of an entry do not count
        {"10.0.0.1", true},     {"10.0.0.2", false},
        {"fd99::1", true},      {"fe00::1", false},
        {"2001:db8::5", true},  {"2001:db8:0:0:0:0:0:5", true},
        {"2001:db8::6", false}, {"::ffff:127.0.0.1", true},  // the dual-stack form of a listed IPv4 address
    };
    for (const Case& c : cases) EXPECT_EQ(filter->Allows(c.address), c.allowed) << c.address;
}

TEST(PeerFilter, WholeSpacesAndEmptyLists) {
    std::string bad;
    const auto v4 = TPeerFilter::Parse({"0.0.0.0/0"}, bad);
    ASSERT_TRUE(v4);
    EXPECT_TRUE(v4->Allows("8.8.8.8"));
    EXPECT_FALSE(v4->Allows("2001:db8::1")) << "an IPv4 network holds no IPv6 address";
    // The whole IPv6 space takes in IPv4 peers too, unlike the reverse case above.
    const auto all = TPeerFilter::Parse({"::/0"}, bad);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->Allows("2001:db8::1"));
    EXPECT_TRUE(all->Allows("8.8.8.8"));
    // An empty list is valid and lets nobody in, rather than everybody.
    const auto none = TPeerFilter::Parse({}, bad);
    ASSERT_TRUE(none);
    EXPECT_FALSE(none->Allows("127.0.0.1"));
}

TEST(PeerFilter, EntriesThatDoNotParseAreNamed) {
    // Among these are prefixes beyond 32 or 128 bits, numbers with a leading zero, a zone name,
    // and groups too many or too few.
    for (const char* entry : {"localhost",
                              "192.168.0.0/33",
                              "192.168.0.0/",
                              "192.168.0.0/-1",
                              "192.168.0.0/1a",
                              "10.0.0",
                              "10.0.0.0.0",
                              "256.0.0.1",
                              "010.0.0.1",
                              "1.2.3.4 5",
                              "*",
                              "0.0.0.0/08",
                              "fd00::/129",
                              "fe80::1%eth0",
                              "1:2:3:4:5:6:7:8:9",
                              "1:2:3:4:5:6:7",
                              "1::2::3",
                              ":1::",
                              "1::2:",
                              "12345::",
                              "g::1",
                              "::ffff:1.2.3",
                              "1.2.3.4::",
                              "[::1]"}) {
        // Fresh for each entry, so a name left from the round before cannot pass the check.
        std::string bad;
        // One bad entry refuses the whole list, even after a good one.
        EXPECT_FALSE(TPeerFilter::Parse({"127.0.0.1", entry}, bad)) << entry;
        EXPECT_EQ(bad, entry);
    }
}

TEST(PeerFilter, AddressTexts) {
    struct Case {
        const char* text;
        bool valid;
    };
    // "::" must stand for at least one group, so it is valid beside seven groups but not beside
    // eight. A dotted IPv4 tail takes the place of two groups: six before it make eight, seven are
    // too many.
    const Case cases[] = {
        {"0.0.0.0", true},
        {"255.255.255.255", true},
        {"1.2.3.04", false},
        {"1.2.3.", false},
        {"::", true},
        {"::1", true},
        {"1::", true},
        {"1:2:3:4:5:6:7:8", true},
        {"1:2:3:4:5:6:7::", true},
        {"::2:3:4:5:6:7:8", true},
        {"::1:2:3:4:5:6:7:8", false},
        {"FE80::ABCD", true},
        {"::ffff:1.2.3.4", true},
        {"1:2:3:4:5:6:1.2.3.4", true},
        {"1:2:3:4:5:6:7:1.2.3.4", false},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseIPAddress(c.text).has_value(), c.valid) << c.text;
    // This equality is what lets a listed IPv4 address match a peer reported in dual-stack form.
    EXPECT_EQ(ParseIPAddress("::ffff:10.0.0.1"), ParseIPv4Address("10.0.0.1"));
    EXPECT_EQ(ParseIPAddress("1:2:3:4:5:6:7:8"), ParseIPAddress("0001:0002:0003:0004:0005:0006:0007:0008"));
}

}  // namespace
