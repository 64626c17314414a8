// Requests made by pages of other sites, as the browser marks them, and the
// headers that keep this server's answers out of other sites' pages.

#include "server/access/CrossOrigin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using Verdict = TCrossOriginVerdict;

// Checks how requests from other sites are judged and which headers go onto answers. RequestOf
// turns a row of this table into a request, CheckCrossOrigin gives the verdict from method, fetch
// headers, Origin and Host, and AdmitCrossOrigin acts on it by writing a refusal into the
// response. The header tests call AddCrossOriginHeaders and AddContentSecurityPolicy on a bare
// response. THttpRequest serves as both request and response.
struct Case {
    const char* method;
    const char* site;  // Sec-Fetch-Site; empty: none sent
    const char* mode;  // Sec-Fetch-Mode
    const char* origin;
    Verdict expected;
};

std::unique_ptr<THttpRequest> RequestOf(const Case& c) {
    auto request = std::make_unique<THttpRequest>();
    request->Method = c.method;
    request->Protocol = "HTTP/1.1";
    request->Headers.Add("Host: 127.0.0.1:20800");
    if (*c.site) request->Headers.Add(std::string("Sec-Fetch-Site: ") + c.site);
    if (*c.mode) request->Headers.Add(std::string("Sec-Fetch-Mode: ") + c.mode);
    if (*c.origin) request->Headers.Add(std::string("Origin: ") + c.origin);
    return request;
}

TEST(CrossOrigin, RequestsOfOtherSitesAreRefusedUnlessTheyNavigate) {
    // GET and HEAD are judged by Sec-Fetch-Site and Sec-Fetch-Mode, whatever their letter case:
    // same-site and cross-site are refused unless the mode is navigate. POST and DELETE are judged
    // by Origin, which must match scheme, host and port of this server; "null" matches nothing. A
    // site of same-origin outweighs a different Origin, which is why the POST from other.example
    // passes. Without an Origin a POST is allowed.
    const Case cases[] = {
        // The server's own pages, the address bar and clients that are no browser.
        {"GET", "same-origin", "cors", "", Verdict::Allowed},
        {"GET", "same-origin", "no-cors", "", Verdict::Allowed},
        {"GET", "none", "navigate", "", Verdict::Allowed},
        {"GET", "", "", "", Verdict::Allowed},
        // Another site's script, image, fetch or frame.
        {"GET", "cross-site", "no-cors", "", Verdict::OtherSite},
        {"GET", "cross-site", "cors", "http://evil.example", Verdict::OtherSite},
        {"GET", "same-site", "no-cors", "", Verdict::OtherSite},
        {"GET", "Cross-Site", "no-cors", "", Verdict::OtherSite},
        {"GET", "cross-site", "", "", Verdict::OtherSite},
        {"HEAD", "same-site", "cors", "", Verdict::OtherSite},
        // A link followed from a chat or a mail.
        {"GET", "cross-site", "navigate", "", Verdict::Allowed},
        {"GET", "same-site", "Navigate", "", Verdict::Allowed},
        // Forms: a form of another site is a navigation too, its Origin tells.
        {"POST", "cross-site", "navigate", "http://evil.example", Verdict::OtherOrigin},
        {"POST", "", "", "http://evil.example", Verdict::OtherOrigin},
        {"POST", "", "", "null", Verdict::OtherOrigin},
        {"POST", "", "", "https://127.0.0.1:20800", Verdict::OtherOrigin},
        {"POST", "", "", "http://127.0.0.1:20801", Verdict::OtherOrigin},
        {"POST", "", "", "http://127.0.0.1", Verdict::OtherOrigin},
        {"POST", "none", "navigate", "http://localhost:20800", Verdict::OtherOrigin},
        {"POST", "", "", "http://127.0.0.1:20800", Verdict::Allowed},
        {"POST", "", "", "HTTP://127.0.0.1:20800", Verdict::Allowed},
        {"POST", "same-origin", "navigate", "http://127.0.0.1:20800", Verdict::Allowed},
        {"POST", "same-origin", "cors", "http://other.example", Verdict::Allowed},
        {"POST", "", "", "", Verdict::Allowed},  // curl, wget
        {"DELETE", "", "", "http://evil.example", Verdict::OtherOrigin},
        // A reading request's Origin changes nothing.
        {"GET", "", "", "http://evil.example", Verdict::Allowed},
    };
    for (const Case& c : cases) {
        // The request made by RequestOf lives until the end of the full expression, so
        // dereferencing the temporary pointer inside the call is valid.
        EXPECT_EQ(CheckCrossOrigin(*RequestOf(c)), c.expected)
            << c.method << " site=" << c.site << " mode=" << c.mode << " origin=" << c.origin;
    }
}

TEST(CrossOrigin, TheDefaultPortOfHttpNeedNotBeWritten) {
    // Port 80 may be missing on either side, and host names match without regard to case. In [::1]
    // the colons inside the brackets belong to the address and must not be read as the start of a
    // port.
    const std::pair<const char*, const char*> same[] = {{"mypc", "http://mypc:80"},
                                                        {"mypc:80", "http://mypc"},
                                                        {"MyPC:80", "http://mypc:80"},
                                                        {"[::1]", "http://[::1]"}};
    for (const auto& [host, origin] : same) {
        THttpRequest request;
        request.Method = "POST";
        request.Headers.Add(std::string("Host: ") + host);
        request.Headers.Add(std::string("Origin: ") + origin);
        EXPECT_EQ(CheckCrossOrigin(request), Verdict::Allowed) << host << " " << origin;
    }
    // Without a Host header there is nothing the Origin could match, so the request counts as
    // coming from another origin.
    THttpRequest noHost;
    noHost.Method = "POST";
    noHost.Headers.Add("Origin: http://mypc");
    EXPECT_EQ(CheckCrossOrigin(noHost), Verdict::OtherOrigin);
}

TEST(CrossOrigin, ARefusalIsAShortForbiddenText) {
    THttpRequest response;
    // Starting from 404 shows that a refusal replaces a status already set, and further down that
    // an admitted request leaves it alone.
    response.SetStatusCode(404);
    EXPECT_FALSE(AdmitCrossOrigin(*RequestOf({"GET", "cross-site", "no-cors", "", Verdict::OtherSite}), response));
    EXPECT_EQ(response.StatusCode, 403);
    EXPECT_EQ(response.ContentType(), "text/plain; charset=utf-8");
    EXPECT_FALSE(response.Content.empty());
    // Keeps the refusal to a short text and not a whole error page.
    EXPECT_LT(response.Content.size(), 100u);

    THttpRequest untouched;
    untouched.SetStatusCode(404);
    EXPECT_TRUE(AdmitCrossOrigin(*RequestOf({"GET", "none", "navigate", "", Verdict::Allowed}), untouched));
    EXPECT_EQ(untouched.StatusCode, 404);
    EXPECT_TRUE(untouched.Content.empty());
}

TEST(CrossOrigin, PoliciesJoinIntoOne) {
    THttpRequest response;
    AddCrossOriginHeaders(response);
    EXPECT_EQ(response.Headers.GetHeader("Cross-Origin-Resource-Policy"), "same-origin");
    EXPECT_EQ(response.Headers.GetHeader("X-Frame-Options"), "DENY");
    // Directives are appended to the existing policy in the order of the calls, separated by "; ",
    // so "sandbox" follows frame-ancestors.
    AddContentSecurityPolicy(response, "sandbox");
    // The second call must find frame-ancestors already present, or the directive would appear
    // twice in the joined policy.
    AddCrossOriginHeaders(response);  // twice changes nothing
    EXPECT_EQ(response.Headers.GetHeader("Content-Security-Policy"), "frame-ancestors 'none'; sandbox");

    THttpRequest own;
    // A page may bring its own policy before the common headers are added. Its directives must
    // survive, with frame-ancestors joined on behind them.
    own.Headers.SetHeader("Content-Security-Policy", "default-src 'self'");
    AddCrossOriginHeaders(own);
    EXPECT_EQ(own.Headers.GetHeader("Content-Security-Policy"), "default-src 'self'; frame-ancestors 'none'");
    int lines = 0;
    // Goes through the raw header lines, each match adding 1, so that a second policy line beside
    // the joined one would be noticed.
    for (int i = 0; i < own.Headers.Count(); ++i) lines += own.Headers[i].starts_with("Content-Security-Policy:");
    EXPECT_EQ(lines, 1);
}

}  // namespace
