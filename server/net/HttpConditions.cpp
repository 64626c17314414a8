/*
 * Applies a request's conditional and Range headers to a response that is already prepared. Apply
 * runs the date checks, the range and the entity tags in that order, and each step runs only while
 * the status still counts as success. The steps share the response, the body size and the chosen
 * range: a satisfied range narrows the body size and sets Content-Range, and a later failed
 * precondition takes the range back. A refusal ends with headers that announce an empty body.
 */
#include "server/net/HttpConditions.h"

#include <limits>

namespace {

// An If-Range value is an entity tag (strong or weak) or else a date.
bool IsEntityTag(const std::string& value) {
    // The slash must be tested too, because a date such as "Wed, ..." also begins with W.
    return (!value.empty() && value[0] == '"') ||
           (value.size() >= 2 && (value[0] == 'W' || value[0] == 'w') && value[1] == '/');
}

}  // namespace

// False means the header is to be ignored. True does not yet mean the range fits: start may lie
// past the end or count may be 0, which ApplyRange checks. A list such as "0-1,3-4" is rejected,
// since "1,3-4" is not a number.
bool ParseRange(const std::string& value, bool knownSize, std::int64_t size, std::int64_t& start, std::int64_t& count) {
    if (!StartsWithText(value, "bytes")) return false;
    std::string s = TrimmedCopy(value, 5, value.size());
    if (!s.empty() && s.front() == '=') s = TrimmedCopy(s, 1, s.size());
    const std::size_t dash = s.find('-');
    if (dash == std::string::npos) return false;
    const std::string a = TrimmedCopy(s, 0, dash);
    const std::string b = TrimmedCopy(s, dash + 1, 63);
    // -1 marks a bound that is missing or not a number, and the tests below reject a negative
    // bound where one is needed.
    std::int64_t first = -1, last = -1;
    if (!TryStrToInt64(a, first)) first = -1;
    if (!TryStrToInt64(b, last)) last = -1;

    if (a.empty()) {
        // The last `last` bytes; more than the body is the whole body.
        if (b.empty() || !knownSize || last < 0) return false;
        // With size 1000, "-200" gives start 800 and count 200, and "-5000" gives the whole body.
        if (last > size) last = size;
        start = size - last;
        count = last;
    } else if (b.empty()) {
        // An open end needs the size to be counted: "500-" of 1000 bytes gives count 500.
        if (first < 0 || !knownSize) return false;
        start = first;
        count = size - first;
    } else {
        if (first < 0 || last < 0) return false;
        // A last byte beyond the end is the last byte of the body.
        if (knownSize && last >= size) last = size - 1;
        // Without a size, a range of 2^63 bytes or more cannot be counted.
        if (last - first == std::numeric_limits<std::int64_t>::max()) return false;
        start = first;
        // Both ends are inclusive, so 0-499 is 500 bytes; "900-5000" of 1000 bytes was cut to
        // 900-999 and gives 100.
        count = last - first + 1;
    }
    return true;
}

// Tags are compared exactly, quotes and any W/ prefix included. "*" matches when the response has
// a tag at all.
bool EntityTagMatches(const std::string& headerValue, const std::string& etag) {
    for (std::size_t pos = 0; pos < headerValue.size();) {
        const std::string item = SplitItemFrom(headerValue, pos, ',');
        if (item.empty()) continue;
        if (item == "*") return !etag.empty();
        if (item == etag) return true;
    }
    return false;
}

// The modification date is taken once, here, so the response must have its date before this object
// is made.
THttpConditions::THttpConditions(const THttpRequest& request, THttpRequest& response, THttpBodySize body)
    : request_(request), response_(response), body_(body), lastModified_(response.LastModifiedGMT()) {}

// The range comes before the entity tags, so a tag check can still turn a 206 into 412; the last
// step then undoes the range. That step runs whatever the status, as it tests for refusals itself.
void THttpConditions::Apply() {
    if (IsSuccess()) CheckDates();
    if (IsSuccess()) ApplyRange();
    if (IsSuccess()) CheckEntityTags();
    AnnounceNoBodyForRefusal();
}

// A readable If-Modified-Since settles the matter and If-Unmodified-Since is not looked at; an
// unreadable one is logged and passed over.
void THttpConditions::CheckDates() {
    const THeaderList& in = request_.Headers;
    const bool hasSince = in.IndexOfHeader("If-Modified-Since") >= 0;
    const std::string sinceText = in.GetHeader("If-Modified-Since");
    TDateTime since = 0;
    if (hasSince && ParseHttpDate(sinceText, since)) {
        CheckModifiedSince(sinceText, since);
        return;
    }
    // If-Unmodified-Since counts only where If-Modified-Since does not.
    if (hasSince) LogFormat("Failed parse date \"%s\"", sinceText.c_str());
    CheckUnmodifiedSince();
}

void THttpConditions::CheckModifiedSince(const std::string& sinceText, TDateTime since) {
    LogFormat("If-Modified-Since: %s", sinceText.c_str());
    LogFormat("Last-Modified: %s", response_.Headers.GetHeader("Last-Modified").c_str());
    // Equal dates count as not modified; the response must be strictly later to keep its status.
    if (lastModified_ != 0 && lastModified_ > since) {
        LogFormat("Is modified: Date=%.15g, Date2=%.15g", since, lastModified_);
        return;
    }
    response_.SetStatusCode(304);
    // This is a prefix test; a missing or shorter User-Agent simply does not match.
    if (request_.Headers.GetHeader("User-Agent").compare(0, 7, "Mozilla") == 0)
        response_.Headers.SetHeader("Connection", "close");
}

// Refuses only when the header is present and readable and the known date is strictly later than
// it.
void THttpConditions::CheckUnmodifiedSince() {
    const THeaderList& in = request_.Headers;
    TDateTime unmodifiedSince = 0;
    if (in.IndexOfHeader("If-Unmodified-Since") >= 0 &&
        ParseHttpDate(in.GetHeader("If-Unmodified-Since"), unmodifiedSince) && lastModified_ != 0 &&
        lastModified_ > unmodifiedSince)
        response_.SetStatusCode(412);
}

// Tells whether the part the client holds still belongs to this body. False makes ApplyRange leave
// the whole body in place, as it does for an If-Range that is neither a tag nor a readable date.
bool THttpConditions::RangeStillApplies() const {
    const THeaderList& in = request_.Headers;
    if (in.IndexOfHeader("If-Range") < 0) return true;
    const std::string ifRange = in.GetHeader("If-Range");
    if (IsEntityTag(ifRange)) return response_.Headers.HasToken("Etag", ifRange);
    TDateTime date = 0;
    if (!ParseHttpDate(ifRange, date)) return false;
    return !(lastModified_ != 0 && lastModified_ > date);
}

void THttpConditions::ApplyRange() {
    const THeaderList& in = request_.Headers;
    if (in.IndexOfHeader("Range") < 0 || !RangeStillApplies()) return;
    // A Range the parser rejects is ignored: the whole body is sent.
    std::int64_t start = 0, count = 0;
    if (!ParseRange(in.GetHeader("Range"), body_.known, body_.size, start, count)) return;
    // "-0" of 1000 bytes arrives here as start 1000 and count 0 and is refused. Without a known
    // size, start cannot be checked.
    if ((body_.known && start >= body_.size) || count <= 0)
        RefuseRange();
    else
        SelectRange(start, count);
}

void THttpConditions::RefuseRange() {
    response_.SetStatusCode(416);
    response_.Headers.RemoveHeader("Content-Length");
    if (body_.known) response_.Headers.SetHeader("Content-Range", "*/" + std::to_string(body_.size));
    // Cleared last, because Content-Range above needs the full size.
    body_.size = 0;
}

// Start 0 and count 500 of 1000 bytes give "bytes 0-499/1000" and a Content-Length of 500. An
// unknown size is written as "*".
void THttpConditions::SelectRange(std::int64_t start, std::int64_t count) {
    THeaderList& out = response_.Headers;
    response_.SetStatusCode(206);
    // The last byte as start + (count - 1): a range that ends at the largest
    // offset must not pass through start + count.
    const std::int64_t last = start + (count - 1);
    out.SetHeader("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(last) + "/" +
                                       (body_.known ? std::to_string(body_.size) : std::string("*")));
    // With an unknown size the body may end before count bytes, so no length is promised.
    if (body_.known) out.SetHeader("Content-Length", std::to_string(count));
    // From here on the size is that of the part; Content-Range had to be built from the full size
    // first.
    body_.size = count;
    range_ = THttpRange{start, count};
}

void THttpConditions::CheckEntityTags() {
    const THeaderList& in = request_.Headers;
    const std::string etag = response_.ETag();
    // If-Match demands that one of its tags is the response's own; a response without a tag fails
    // even "*".
    if (in.IndexOfHeader("If-Match") >= 0 && !EntityTagMatches(in.GetHeader("If-Match"), etag))
        response_.SetStatusCode(412);
    if (in.IndexOfHeader("If-None-Match") >= 0 && EntityTagMatches(in.GetHeader("If-None-Match"), etag))
        response_.SetStatusCode(412);
}

void THttpConditions::AnnounceNoBodyForRefusal() {
    // A refusal carries no body; saying so keeps a persistent connection in
    // step with the client.
    if (response_.StatusCode != 412 && response_.StatusCode != 416) return;
    // Chunked framing would contradict the length of 0 set next.
    response_.Headers.RemoveHeader("Transfer-Encoding");
    response_.Headers.SetHeader("Content-Length", "0");
    // A precondition that fails after a satisfied range sends no part of it.
    if (response_.StatusCode == 412 && range_) {
        // Both traces of SelectRange go, the stored range and its header; a 416 keeps the
        // Content-Range that RefuseRange set.
        range_.reset();
        response_.Headers.RemoveHeader("Content-Range");
    }
}
