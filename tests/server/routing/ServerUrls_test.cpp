// Which URLs reach the server, from the listen address and the machine's
// interface addresses.

#include "server/routing/ServerUrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(ServerUrls, FollowTheListenAddress) {
    const std::vector<std::string> machine = {"127.0.0.1", "192.168.1.20", "127.0.1.1", "10.8.0.2"};
    struct Case {
        std::string listen;
        std::string thisComputer;
        std::vector<std::string> network;
    } cases[] = {
        // Every interface: each non-loopback address in the system's order.
        {"", "http://localhost:8080/", {"http://192.168.1.20:8080/", "http://10.8.0.2:8080/"}},
        {"0.0.0.0", "http://localhost:8080/", {"http://192.168.1.20:8080/", "http://10.8.0.2:8080/"}},
        {"127.0.0.1", "http://localhost:8080/", {}},
        // localhost names 127.0.0.1 only.
        {"127.0.1.1", "http://127.0.1.1:8080/", {}},
        // One network address: this computer reaches it under that one too.
        {"192.168.1.20", "", {"http://192.168.1.20:8080/"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("listen on \"" + c.listen + "\"");
        const TServerUrls urls = ServerUrls(c.listen, 8080, machine);
        EXPECT_EQ(urls.ThisComputer, c.thisComputer);
        EXPECT_EQ(urls.Network, c.network);
    }
}

TEST(ServerUrls, AMachineWithoutNetworkHasOnlyItsOwnUrl) {
    for (const auto& machine : {std::vector<std::string>{}, std::vector<std::string>{"127.0.0.1"}}) {
        const TServerUrls urls = ServerUrls("", 20800, machine);
        EXPECT_EQ(urls.ThisComputer, "http://localhost:20800/");
        EXPECT_TRUE(urls.Network.empty());
    }
}

TEST(ServerUrls, LoopbackAddresses) {
    struct Case {
        const char* address;
        bool loopback;
    } cases[] = {
        {"127.0.0.1", true},        {"127.255.255.254", true},  {"::1", true},           {"::ffff:127.0.0.1", true},
        {"128.0.0.1", false},       {"126.255.255.255", false}, {"192.168.1.20", false}, {"::2", false},
        {"::ffff:10.0.0.1", false}, {"0.0.0.0", false},         {"localhost", false},    {"", false},
        {"127.0.0.1:80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IsLoopbackAddress(c.address), c.loopback) << c.address;
}

}  // namespace
