// The machine's IPv4 interface addresses, in a network of the test's own.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/InterfaceAddresses.h"
#include "tests/support/PrivateNetwork.h"

namespace {

// In a network namespace of the test's own the machine has exactly what the
// test gives it.
TEST(InterfaceAddresses, NameEveryAddressOfTheMachine) {
    testsupport::PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    EXPECT_EQ(platform::IPv4InterfaceAddresses(), std::vector<std::string>{"127.0.0.1"});
    ASSERT_TRUE(network.AddAddress("198.18.0.7"));
    ASSERT_TRUE(network.AddAddress("198.18.1.254"));
    EXPECT_EQ(platform::IPv4InterfaceAddresses(),
              (std::vector<std::string>{"127.0.0.1", "198.18.0.7", "198.18.1.254"}));
}

}  // namespace
