#pragma once
// THostCheck: the names under which this server answers. A web page can point
// a name of its own at this machine (DNS rebinding) and then read the server
// as if it were the page's own site; the browser still sends the page's name
// in the Host header. So a request is answered only when its Host is an IP
// literal, "localhost", this machine's host name (alone or in a local domain:
// "mypc", "mypc.local", "mypc.home.arpa") or a name the user allowed.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "server/net/HttpRequest.h"

class THostCheck {
public:
    using NameList = std::function<std::vector<std::string>()>;
    enum class Verdict {
        Allowed,
        BadRequest,   // no Host in an HTTP/1.1 request, or more than one
        Misdirected,  // a Host that names something else
    };

    // `machineName` is this machine's host name. `allowedHosts` gives the
    // names the user allowed besides; it is asked only for a name that is not
    // allowed otherwise, so that an edit of the list counts at the next
    // request without costing the others anything.
    explicit THostCheck(std::string machineName, NameList allowedHosts = {});

    // Whether the value of a Host header names this server. Letter case, a
    // trailing dot and the port do not count.
    bool Allows(std::string_view hostValue) const;
    Verdict Check(const THttpRequest& request) const;
    // Checks the request. When it is not allowed, the response becomes the
    // refusal (400 that closes the connection, or 421 with a page that says
    // how to allow the name), the refusal is logged and the result is false.
    bool Admit(const THttpRequest& request, THttpRequest& response) const;

private:
    bool IsMachineName(const std::string& name) const;
    bool IsAllowedByUser(const std::string& name) const;

    std::string machineName_;   // in lower case, without a trailing dot
    std::string machineLabel_;  // its first label
    NameList allowedHosts_;
};

// The host that a Host header value names, in lower case, without its port
// and a trailing dot; an IPv6 literal keeps its brackets. Empty when the
// value is no host name or address.
std::string HostOfHeader(std::string_view value);

// Four decimal numbers of 0 to 255, separated by dots.
bool IsIPv4Literal(std::string_view host);
