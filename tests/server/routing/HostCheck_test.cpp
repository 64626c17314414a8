// The names the server answers under, over memory: a table of Host values,
// the count of Host headers, the refusal page and the user's list.

#include "server/routing/HostCheck.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

TEST(HostCheck, NamesOfThisServer) {
    const THostCheck check("MyPC", [] { return std::vector<std::string>{"files.example", "Other.Example."}; });
    struct Case {
        const char* host;
        bool allowed;
    };
    const Case cases[] = {
        // IP literals name no one else's site.
        {"127.0.0.1", true},
        {"127.0.0.1:20800", true},
        {"192.168.1.20:20800", true},
        {"10.0.0.1.", true},
        {"[::1]", true},
        {"[::1]:20800", true},
        {"[fe80::1:2]:80", true},
        {"[::ffff:192.168.1.2]", true},
        {"localhost", true},
        {"LocalHost:20800", true},
        {"localhost.", true},
        // This machine, alone or in a local domain.
        {"mypc", true},
        {"MYPC:20800", true},
        {"mypc.", true},
        {"mypc.local", true},
        {"mypc.lan:80", true},
        {"mypc.home.arpa", true},
        {"mypc.fritz.box", true},
        {"MyPC.LocalDomain.", true},
        // The user's list, compared the same way.
        {"files.example", true},
        {"FILES.EXAMPLE:8080", true},
        {"other.example", true},
        // Anything else: names an attacker's DNS can point here.
        {"evil.example", false},
        {"mypc.evil.example", false},
        {"mypc.local.evil.example", false},
        {"mypcx", false},
        {"xmypc.local", false},
        {"local", false},
        {"localhost.evil.example", false},
        {"127.0.0.1.evil.example", false},
        {"1.2.3", false},
        {"1.2.3.256", false},
        {"1.2.3.4.5", false},
        {"sub.files.example", false},
        {"", false},
        {":80", false},
        {"mypc:80x", false},
        {"mypc:80:80", false},
        {"[::1", false},
        {"[evil.example]", false},
        {"[::1]x", false},
        {"my pc", false},
        {"mypc/x", false},
        {"user@mypc", false},
    };
    for (const auto& c : cases) EXPECT_EQ(check.Allows(c.host), c.allowed) << c.host;
}

TEST(HostCheck, MachineNameWithItsDomain) {
    // A host name that the system reports with a domain counts as it is, and
    // its first label as the machine's name.
    const THostCheck check("box.corp.example.");
    EXPECT_TRUE(check.Allows("box.corp.example"));
    EXPECT_TRUE(check.Allows("box"));
    EXPECT_TRUE(check.Allows("box.local"));
    EXPECT_FALSE(check.Allows("corp.example"));
    // Without a host name only addresses and localhost pass.
    const THostCheck nameless("");
    EXPECT_TRUE(nameless.Allows("localhost"));
    EXPECT_FALSE(nameless.Allows("local"));
}

TEST(HostCheck, TheUsersListIsReadWhenNeeded) {
    int reads = 0;
    std::vector<std::string> list;
    const THostCheck check("mypc", [&] {
        ++reads;
        return list;
    });
    EXPECT_TRUE(check.Allows("mypc"));
    EXPECT_TRUE(check.Allows("127.0.0.1"));
    EXPECT_EQ(reads, 0);
    EXPECT_FALSE(check.Allows("nas.example"));
    list = {"x.example", "nas.example:20800"};  // an edit counts at the next request
    EXPECT_TRUE(check.Allows("nas.example"));
    EXPECT_EQ(reads, 2);
}

std::unique_ptr<THttpRequest> Request(const std::string& protocol, const std::vector<std::string>& headers) {
    auto request = std::make_unique<THttpRequest>();
    // std::string: assigning the literals makes GCC 12 at -O3 give a false -Wrestrict.
    request->Method = std::string("GET");
    request->URL = std::string("/");
    request->Protocol = protocol;
    for (const auto& line : headers) request->Headers.Add(line);
    return request;
}

TEST(HostCheck, CountOfHostHeaders) {
    using Verdict = THostCheck::Verdict;
    const THostCheck check("mypc");
    struct Case {
        std::string name;
        std::string protocol;
        std::vector<std::string> headers;
        Verdict verdict;
    };
    const Case cases[] = {
        {"one", "HTTP/1.1", {"Host: mypc"}, Verdict::Allowed},
        {"none in 1.1", "HTTP/1.1", {}, Verdict::BadRequest},
        {"none in 1.0", "HTTP/1.0", {}, Verdict::Allowed},
        {"two", "HTTP/1.1", {"Host: mypc", "host: mypc"}, Verdict::BadRequest},
        {"two in 1.0", "HTTP/1.0", {"Host: mypc", "Host: evil.example"}, Verdict::BadRequest},
        {"a list", "HTTP/1.1", {"Host: mypc, evil.example"}, Verdict::Misdirected},
        {"empty", "HTTP/1.1", {"Host:"}, Verdict::Misdirected},
        {"another name in 1.0", "HTTP/1.0", {"Host: evil.example"}, Verdict::Misdirected},
        {"a look-alike header", "HTTP/1.1", {"Host: mypc", "X-Host: evil.example"}, Verdict::Allowed},
    };
    for (const auto& c : cases) EXPECT_EQ(check.Check(*Request(c.protocol, c.headers)), c.verdict) << c.name;
}

TEST(HostCheck, RefusalsSayWhatToDo) {
    const THostCheck check("mypc");
    {
        THttpRequest response;
        EXPECT_TRUE(check.Admit(*Request("HTTP/1.1", {"Host: mypc:20800"}), response));
        EXPECT_EQ(response.StatusCode, 0);  // left alone
    }
    {
        THttpRequest response;
        EXPECT_FALSE(check.Admit(*Request("HTTP/1.1", {"Host: <b>Evil.Example</b>:80"}), response));
        EXPECT_EQ(response.StatusLine(), "HTTP/1.0 421 Misdirected Request");
        EXPECT_EQ(response.ContentType(), "text/html; charset=utf-8");
        EXPECT_NE(response.Content.find("allowedhosts"), std::string::npos);
        EXPECT_NE(response.Content.find("[server]"), std::string::npos);
        // The name is shown as text, never as markup.
        EXPECT_EQ(response.Content.find("<b>"), std::string::npos);
        EXPECT_NE(response.Content.find("&lt;b&gt;Evil.Example&lt;/b&gt;:80"), std::string::npos);
    }
    {
        THttpRequest response;
        EXPECT_FALSE(check.Admit(*Request("HTTP/1.1", {"Host: evil.example:8080"}), response));
        EXPECT_NE(response.Content.find("allowedhosts=evil.example<"), std::string::npos);
    }
    {
        THttpRequest response;
        EXPECT_FALSE(check.Admit(*Request("HTTP/1.1", {}), response));
        EXPECT_EQ(response.StatusCode, 400);
        EXPECT_EQ(response.Headers.GetHeader("Connection"), "close");
    }
}

}  // namespace
