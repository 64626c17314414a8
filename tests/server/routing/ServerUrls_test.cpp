// Which URLs reach the server, from the listen address and the machine's
// interface addresses.

#include "server/routing/ServerUrls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::InterfaceKind;

TEST(ServerUrls, FollowTheListenAddress) {
    const std::vector<platform::InterfaceAddress> machine = {{"127.0.0.1", "lo", InterfaceKind::Loopback},
                                                             {"192.168.1.20", "wlan0", InterfaceKind::WiFi},
                                                             {"127.0.1.1", "lo", InterfaceKind::Loopback},
                                                             {"10.8.0.2", "eth0", InterfaceKind::Ethernet}};
    struct Case {
        std::string listen;
        std::string thisComputer;
        std::vector<std::string> network;
    } cases[] = {
        // Every interface: each non-loopback address, the likely home network first.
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

// A phone is offered the home network first: Wi-Fi or wired before other
// kinds, VPNs and virtual machines' networks last; within a kind 192.168/16,
// then the other private ranges, then the rest, a link-local address last.
TEST(ServerUrls, ThePhoneIsOfferedTheLikelyHomeNetworkFirstEachLabelled) {
    const std::vector<platform::InterfaceAddress> machine = {
        {"172.17.0.1", "docker0", InterfaceKind::Virtual}, {"100.101.102.103", "tailscale0", InterfaceKind::Vpn},
        {"169.254.3.4", "eth1", InterfaceKind::Ethernet},  {"203.0.113.9", "eth2", InterfaceKind::Ethernet},
        {"10.0.0.5", "enp3s0", InterfaceKind::Ethernet},   {"192.168.1.20", "wlan0", InterfaceKind::WiFi},
        {"127.0.0.1", "lo", InterfaceKind::Loopback},      {"198.18.0.1", "x", InterfaceKind::Other},
    };
    const TServerUrls urls = ServerUrls("", 80, machine);
    EXPECT_EQ(urls.Network,
              (std::vector<std::string>{"http://192.168.1.20:80/", "http://10.0.0.5:80/", "http://203.0.113.9:80/",
                                        "http://169.254.3.4:80/", "http://198.18.0.1:80/", "http://100.101.102.103:80/",
                                        "http://172.17.0.1:80/"}));
    EXPECT_EQ(urls.NetworkLabels, (std::vector<std::string>{"Wi-Fi", "Ethernet", "Ethernet", "Ethernet", "Network",
                                                            "VPN", "Virtual network"}));
    // The one address it listens on keeps its interface's label.
    EXPECT_EQ(ServerUrls("10.0.0.5", 80, machine).NetworkLabels, std::vector<std::string>{"Ethernet"});
}

TEST(ServerUrls, AMachineWithoutNetworkHasOnlyItsOwnUrl) {
    for (const auto& machine :
         {std::vector<platform::InterfaceAddress>{},
          std::vector<platform::InterfaceAddress>{{"127.0.0.1", "lo", InterfaceKind::Loopback}}}) {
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
