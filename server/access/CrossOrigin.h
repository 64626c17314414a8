#pragma once
// Pages of other sites must not use this server: a page anywhere can point a
// script, an image or a frame at http://127.0.0.1:20800/... and the browser
// would send the user's cookie along. So every answer tells the browser to
// keep it to this server's own pages (no embedding in other sites, no frame
// anywhere), and a request that the browser marks as made by another site's
// page is refused, except a plain navigation: a link to a file opened from a
// chat still works. A form sent from another origin is refused too.

#include <string_view>

#include "server/net/HttpRequest.h"

enum class TCrossOriginVerdict {
    Allowed,
    OtherSite,    // Sec-Fetch-Site: cross-site or same-site, not a navigation
    OtherOrigin,  // a request that changes something, from another origin
};

// The headers every answer carries: Cross-Origin-Resource-Policy, and against
// framing X-Frame-Options and the frame-ancestors policy.
void AddCrossOriginHeaders(THttpRequest& response);

// Adds a directive to the response's Content-Security-Policy, so that one
// policy holds every directive instead of one replacing the other.
void AddContentSecurityPolicy(THttpRequest& response, std::string_view directive);

TCrossOriginVerdict CheckCrossOrigin(const THttpRequest& request);

// Checks the request. When it comes from another site, the response becomes
// a short 403, the refusal is logged and the result is false.
bool AdmitCrossOrigin(const THttpRequest& request, THttpRequest& response);
