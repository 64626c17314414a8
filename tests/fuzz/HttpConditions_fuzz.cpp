// The rules of conditional and partial requests over arbitrary request
// headers, against a response with an entity tag, a date and a body of known
// or unknown size. A 206 selects a non-empty part that lies inside the body
// and announces it in Content-Range (and Content-Length); a refusal announces
// an empty body; only the statuses the rules know come out.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "server/net/HttpConditions.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

constexpr const char* RequestHeaders[] = {
    "Range", "If-Range", "If-Match", "If-None-Match", "If-Modified-Since", "If-Unmodified-Since", "User-Agent"};

void CheckRange(const THttpConditions& rules, const THttpRequest& response, THttpBodySize body) {
    const THttpRange range = *rules.Range();
    FUZZ_CHECK(response.StatusCode == 206);
    FUZZ_CHECK(range.start >= 0 && range.count > 0);
    FUZZ_CHECK(rules.Body().size == range.count);
    const std::string last = std::to_string(range.start) + "-" + std::to_string(range.start + (range.count - 1));
    if (body.known) {
        FUZZ_CHECK(range.start < body.size && range.count <= body.size - range.start);
        FUZZ_CHECK(response.Headers.GetHeader("Content-Length") == std::to_string(range.count));
        FUZZ_CHECK(response.Headers.GetHeader("Content-Range") == "bytes " + last + "/" + std::to_string(body.size));
    } else {
        FUZZ_CHECK(response.Headers.GetHeader("Content-Range") == "bytes " + last + "/*");
    }
}

// ParseRange on its own: a range it accepts for a known size never reaches
// past the body's end.
void CheckParseRange(const std::string& value, THttpBodySize body) {
    std::int64_t start = 0, count = 0;
    if (!ParseRange(value, body.known, body.size, start, count) || count <= 0) return;
    if (body.known && start < body.size) FUZZ_CHECK(count <= body.size - start);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    THttpBodySize body;
    body.known = input.ConsumeBool();
    body.size = input.ConsumeBool() ? input.ConsumeIntegralInRange<std::int64_t>(0, 2000)
                                    : input.ConsumeIntegral<std::int64_t>();
    if (body.size < 0) body.size = 0;
    if (!body.known) body.size = -1;

    THttpRequest response;
    response.SetStatusCode(input.ConsumeBool() ? 200 : input.ConsumeIntegralInRange<int>(100, 599));
    const int statusBefore = response.StatusCode;
    response.SetETag(input.ConsumeRandomLengthString(40));
    response.Headers.SetHeader("Last-Modified", input.ConsumeRandomLengthString(40));
    if (body.known) response.Headers.SetHeader("Content-Length", std::to_string(body.size));

    THttpRequest request;
    while (input.remaining_bytes() > 0) {
        const char* name = input.PickValueInArray(RequestHeaders);
        request.Headers.Add(std::string(name) + ": " + input.ConsumeRandomLengthString(200));
    }
    CheckParseRange(request.Headers.GetHeader("Range"), body);

    THttpConditions rules(request, response, body);
    rules.Apply();
    const int status = response.StatusCode;
    if (statusBefore < 200 || statusBefore > 299) {
        FUZZ_CHECK(status == statusBefore || status == 412 || status == 416);
    } else {
        FUZZ_CHECK(status == statusBefore || status == 206 || status == 304 || status == 412 || status == 416);
    }
    if (rules.Range()) CheckRange(rules, response, body);
    if (status == 412 || status == 416) {
        FUZZ_CHECK(response.Headers.GetHeader("Content-Length") == "0");
        FUZZ_CHECK(response.Headers.IndexOfHeader("Transfer-Encoding") < 0);
    }
    if (status == 416 && statusBefore != 416) FUZZ_CHECK(rules.Body().size == 0);
    return 0;
}
