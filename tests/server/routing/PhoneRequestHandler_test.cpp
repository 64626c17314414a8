// "/phone" over real sockets: the network URLs for a peer on this computer,
// nothing for any other peer, and the Host check and the password before it.

#include "server/routing/PhoneRequestHandler.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "server/net/Base64.h"
#include "server/routing/StoredPassword.h"
#include "server/routing/httpsrv.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateNetwork.h"

namespace {

using httptest::Exchange;
using httptest::Response;

// Stands for the static files: what the phone handler leaves reaches it.
class NextHandler : public IRequestHandler {
public:
    bool HandleRequest(std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& response) override {
        ++asked;
        response->SetStatusCode(404);
        response->Content = "Not found.";
        return true;
    }
    std::string GetName() override { return "next"; }
    std::atomic<int> asked{0};
};

// A server with the phone handler on a machine of the given addresses.
struct PhoneServer {
    explicit PhoneServer(const std::string& listenAddress = "",
                         std::vector<std::string> machine = {"127.0.0.1", "192.168.1.20", "10.8.0.2"}) {
        server.RegisterHandler(
            std::make_shared<TPhoneRequestHandler>(listenAddress, port, [machine] { return machine; }));
        server.RegisterHandler(next);
        server.SetLocalAddress(listenAddress);
        server.SetPort(std::to_string(port));
    }
    void Start() {
        server.SetActive(true);
        ASSERT_TRUE(server.Active()) << server.ListenError();
    }
    Response Get(const std::string& target, const std::string& headers = "Host: localhost\r\n",
                 const std::string& from = "127.0.0.1") {
        return Exchange(port, "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n", false, from);
    }
    std::string Url(const std::string& address) const { return "http://" + address + ":" + std::to_string(port) + "/"; }

    const int port = testsupport::FreePort();
    std::shared_ptr<NextHandler> next = std::make_shared<NextHandler>();
    THTTPServer server;  // last: stops before the members it uses go
};

TEST(PhoneRequestHandler, TellsThisComputerTheNetworkUrls) {
    PhoneServer phone;
    phone.Start();
    for (const std::string target : {"/phone", "/phone?t=1", "http://localhost/phone"}) {
        SCOPED_TRACE(target);
        const Response r = phone.Get(target);
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        EXPECT_EQ(r.Header("Cache-Control"), "no-store");
        EXPECT_EQ(r.body, "{\"urls\":[\"" + phone.Url("192.168.1.20") + "\",\"" + phone.Url("10.8.0.2") + "\"]}");
    }
    // Only the path itself is reserved.
    for (const std::string target : {"/phone/", "/phone.json", "/Phone", "/x/phone"}) {
        SCOPED_TRACE(target);
        EXPECT_EQ(phone.Get(target).status, 404);
    }
    EXPECT_EQ(phone.next->asked, 4);
}

TEST(PhoneRequestHandler, AServerForThisComputerAloneHasNoNetworkUrl) {
    PhoneServer phone("127.0.0.1");
    phone.Start();
    const Response r = phone.Get("/phone");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "{\"urls\":[]}");
}

TEST(PhoneRequestHandler, HostCheckAndPasswordComeFirst) {
    PhoneServer phone;
    const std::string hash = *HashPassword("pass word", 1000);
    phone.server.SetPasswordCheck(std::make_unique<TBasicAuth>([hash] { return hash; }));
    phone.Start();
    const std::string credentials = "Authorization: Basic " + EncodeBase64("u:pass word") + "\r\n";
    struct Case {
        std::string headers;
        int status;
    } cases[] = {
        {"Host: attacker.example\r\n" + credentials, 421},
        {"Host: localhost\r\n", 401},
        {"Host: localhost\r\n" + credentials, 200},
        // Last: a wrong password makes the address wait before its next try.
        {"Host: localhost\r\nAuthorization: Basic " + EncodeBase64("u:wrong") + "\r\n", 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headers);
        const Response r = phone.Get("/phone", c.headers);
        EXPECT_EQ(r.status, c.status);
        if (c.status != 200) {
            EXPECT_EQ(r.body.find("192.168.1.20"), std::string::npos) << r.body;
        }
    }
}

// A peer on another address than a loopback one (in a network namespace of
// the test's own, so no packet leaves the machine) learns nothing: the path is
// left to the static files like any other.
TEST(PhoneRequestHandler, APeerFromTheNetworkGetsNothing) {
    testsupport::PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    ASSERT_TRUE(network.AddAddress("198.18.0.7"));
    PhoneServer phone("", {"127.0.0.1", "198.18.0.7", "192.168.1.20"});
    phone.Start();
    const Response fromNetwork = phone.Get("/phone", "Host: 198.18.0.7\r\n", "198.18.0.7");
    EXPECT_EQ(fromNetwork.status, 404);
    EXPECT_EQ(fromNetwork.body, "Not found.");
    EXPECT_EQ(phone.next->asked, 1);
    // The same server still answers this computer.
    const Response fromHere = phone.Get("/phone");
    EXPECT_EQ(fromHere.status, 200);
    EXPECT_EQ(fromHere.body, "{\"urls\":[\"" + phone.Url("198.18.0.7") + "\",\"" + phone.Url("192.168.1.20") + "\"]}");
}

}  // namespace
