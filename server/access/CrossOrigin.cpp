#include "server/access/CrossOrigin.h"

#include <exception>
#include <string>

#include "platform/AsciiText.h"
#include "server/net/ZevUzizUra.h"
#include "server/net/udebug.h"

namespace {

constexpr std::string_view FramePolicy = "frame-ancestors 'none'";

std::string LowerHeader(const THttpRequest& request, std::string_view name) {
    return platform::AsciiLower(TrimmedCopy(request.Headers.GetHeader(name)));
}

// "host[:port]" without the default port of http, in lower case.
std::string WithoutDefaultPort(std::string authority) {
    const std::string defaultPort = ":80";
    if (authority.size() > defaultPort.size() && authority.ends_with(defaultPort) && authority.front() != ':')
        authority.resize(authority.size() - defaultPort.size());
    return authority;
}

// Whether the Origin names this server as the request reached it: the page
// that sent it was one of this server's own. An origin of "null" (a file, a
// sandboxed page) is never this server.
bool OriginIsThisServer(const THttpRequest& request, const std::string& origin) {
    const std::string scheme = "http://";
    const std::string host = platform::AsciiLower(TrimmedCopy(request.Host()));
    if (host.empty() || !origin.starts_with(scheme)) return false;
    return WithoutDefaultPort(origin.substr(scheme.size())) == WithoutDefaultPort(host);
}

// Reading methods change nothing; every other one may.
bool ChangesSomething(const THttpRequest& request) {
    return !SameText(request.Method, "GET") && !SameText(request.Method, "HEAD");
}

void LogRefusal(const std::string& line) {
    try {
        LogLine(line);
    } catch (const std::exception&) {
        // An output that cannot be written does not open the door.
    }
}

}  // namespace

void AddCrossOriginHeaders(THttpRequest& response) {
    response.Headers.SetHeader("Cross-Origin-Resource-Policy", "same-origin");
    response.Headers.SetHeader("X-Frame-Options", "DENY");
    AddContentSecurityPolicy(response, FramePolicy);
}

void AddContentSecurityPolicy(THttpRequest& response, std::string_view directive) {
    const std::string policy = TrimmedCopy(response.Headers.GetHeader("Content-Security-Policy"));
    if (policy.empty()) {
        response.Headers.SetHeader("Content-Security-Policy", directive);
        return;
    }
    if (policy.find(directive) != std::string::npos) return;
    response.Headers.SetHeader("Content-Security-Policy", policy + "; " + std::string(directive));
}

TCrossOriginVerdict CheckCrossOrigin(const THttpRequest& request) {
    const std::string site = LowerHeader(request, "Sec-Fetch-Site");
    const bool otherSite = site == "cross-site" || site == "same-site";
    if (otherSite && LowerHeader(request, "Sec-Fetch-Mode") != "navigate") return TCrossOriginVerdict::OtherSite;
    // A form sent from another site is a navigation too; its Origin tells.
    // Browsers that send no Sec-Fetch-Site still send the Origin.
    const std::string origin = LowerHeader(request, "Origin");
    if (ChangesSomething(request) && !origin.empty() && site != "same-origin" && !OriginIsThisServer(request, origin))
        return TCrossOriginVerdict::OtherOrigin;
    return TCrossOriginVerdict::Allowed;
}

bool AdmitCrossOrigin(const THttpRequest& request, THttpRequest& response) {
    switch (CheckCrossOrigin(request)) {
    case TCrossOriginVerdict::Allowed: return true;
    case TCrossOriginVerdict::OtherSite: LogRefusal("Refused a request made by a page of another site (403)"); break;
    case TCrossOriginVerdict::OtherOrigin:
        LogRefusal("Refused a " + request.Method + " sent from another origin (403)");
        break;
    }
    response.SetStatusCode(403);
    response.Content = "Pages of other sites may not use this server.\n";
    response.SetContentType("text/plain; charset=utf-8");
    return false;
}
