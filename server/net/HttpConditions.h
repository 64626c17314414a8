#pragma once
// The rules of conditional and partial requests, applied to a response that
// is about to be written: If-Modified-Since, If-Unmodified-Since, If-Range,
// Range, If-Match and If-None-Match. They set the status and the headers and
// tell which part of the body remains; they never read or send the body.

#include <cstdint>
#include <optional>
#include <string>

#include "server/net/HttpRequest.h"

// The body of a response as its head announces it: `size` bytes when `known`
// (a chunked body has size -1, a Content-Length that is no number too).
struct THttpBodySize {
    std::int64_t size = 0;
    bool known = false;
};

// The part of the body that a satisfied Range selects.
struct THttpRange {
    std::int64_t start = 0;
    std::int64_t count = 0;
};

class THttpConditions {
public:
    THttpConditions(const THttpRequest& request, THttpRequest& response, THttpBodySize body);

    // Applies the rules in order: dates, range, entity tags; a refusal (412,
    // 416) then announces an empty body.
    void Apply();
    // The body to send after the rules.
    const THttpBodySize& Body() const { return body_; }
    // The range a 206 answers, when there is one.
    const std::optional<THttpRange>& Range() const { return range_; }

private:
    bool IsSuccess() const { return response_.StatusCode >= 200 && response_.StatusCode <= 299; }
    void CheckDates();
    void CheckModifiedSince(const std::string& sinceText, TDateTime since);
    void CheckUnmodifiedSince();
    bool RangeStillApplies() const;
    void ApplyRange();
    void RefuseRange();
    void SelectRange(std::int64_t start, std::int64_t count);
    void CheckEntityTags();
    void AnnounceNoBodyForRefusal();

    const THttpRequest& request_;
    THttpRequest& response_;
    THttpBodySize body_;
    TDateTime lastModified_ = 0;
    std::optional<THttpRange> range_;
};

// Reads a Range header value ("bytes=a-b", "bytes=a-", "bytes=-n"); only
// single ranges are accepted.
bool ParseRange(const std::string& value, bool knownSize, std::int64_t size, std::int64_t& start, std::int64_t& count);
// Does an If-Match / If-None-Match value match the entity tag? "*" matches
// any tag but none.
bool EntityTagMatches(const std::string& headerValue, const std::string& etag);
