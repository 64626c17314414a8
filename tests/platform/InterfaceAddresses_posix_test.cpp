// The machine's IPv4 interface addresses, in a network of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InterfaceAddresses.h"
#include "tests/support/PrivateNetwork.h"

namespace {

using platform::InterfaceKind;

std::vector<std::string> Addresses(const std::vector<platform::InterfaceAddress>& interfaces) {
    std::vector<std::string> addresses;
    for (const auto& entry : interfaces) addresses.push_back(entry.Address);
    return addresses;
}

// In a network namespace of the test's own the machine has exactly what the
// test gives it.
TEST(InterfaceAddresses, NameEveryAddressOfTheMachineWithItsKind) {
    testsupport::PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    EXPECT_EQ(platform::IPv4Interfaces(),
              (std::vector<platform::InterfaceAddress>{{"127.0.0.1", "lo", InterfaceKind::Loopback}}));
    ASSERT_TRUE(network.AddAddress("198.18.0.7"));
    ASSERT_TRUE(network.AddAddress("198.18.1.254"));
    EXPECT_EQ(Addresses(platform::IPv4Interfaces()),
              (std::vector<std::string>{"127.0.0.1", "198.18.0.7", "198.18.1.254"}));
    if (!network.AddTunnel("tun7", "198.18.2.1")) GTEST_SKIP() << "no tunnel device here (/dev/net/tun)";
    const auto interfaces = platform::IPv4Interfaces();
    ASSERT_EQ(interfaces.size(), 4u);
    EXPECT_EQ(interfaces.back(), (platform::InterfaceAddress{"198.18.2.1", "tun7", InterfaceKind::Vpn}));
}

}  // namespace
