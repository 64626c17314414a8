// The decoders of queries and forms over arbitrary bytes: DecodeQueryValue,
// UrlDecode, the query items of a request target, url-encoded and multipart
// form bodies. Percent-encoded bytes decode back to themselves, the items of
// a query are its "&"-separated parts, and a well-formed multipart body built
// from the input gives back exactly its fields.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "server/net/HttpRequest.h"
#include "server/net/ZevUzizUra.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

bool IsAlphanumeric(unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

void CheckQueryValue(const std::string& text) {
    const std::string decoded = DecodeQueryValue(text);
    FUZZ_CHECK(decoded.size() <= text.size());
    FUZZ_CHECK(DecodeQueryValue(PercentEncode(text, IsAlphanumeric)) == text);
    std::string url = text;
    UrlDecode(url);
}

// Query items are the parts between "&"s, blanks around them dropped; an
// item without quotes or blanks comes out as it was sent.
void CheckQueryItems(const std::string& text) {
    THttpRequest request;
    request.URL = "/find?" + text;
    request.DecodeHeaders(true);
    std::size_t total = 0;
    for (const std::string& item : request.Params) total += item.size();
    FUZZ_CHECK(total <= text.size());
    if (text.find_first_of("\"") == std::string::npos) {
        for (const std::string& item : request.Params) FUZZ_CHECK(text.find(item) != std::string::npos);
    }
    THttpRequest form;
    form.Content = text;
    form.ParseUrlEncodedForm();
    FUZZ_CHECK(form.Params == request.Params);
}

// Multipart parsing of the raw bytes, with and without a boundary named in
// the Content-Type.
void CheckRawMultipart(const std::string& body, const std::string& boundary) {
    THttpRequest request;
    request.Content = body;
    if (!boundary.empty()) request.Headers.Add("Content-Type: multipart/form-data; boundary=" + boundary);
    request.ParseForm();
}

struct Field {
    std::string name;
    std::string value;
};

std::string MultipartBody(const std::vector<Field>& fields, const std::string& boundary) {
    std::string body;
    for (const Field& field : fields) {
        body += "--" + boundary + "\r\n";
        body += "Content-Disposition: form-data; name=\"" + field.name + "\"\r\n\r\n";
        body += field.value + "\r\n";
    }
    return body + "--" + boundary + "--\r\n";
}

void CheckBuiltMultipart(FuzzedDataProvider& input) {
    std::string boundary;
    for (char c : input.ConsumeRandomLengthString(30))
        if (IsAlphanumeric(static_cast<unsigned char>(c))) boundary += c;
    if (boundary.empty()) boundary = "b";
    std::vector<Field> fields;
    while (input.remaining_bytes() > 0 && fields.size() < 8) {
        Field field;
        for (char c : input.ConsumeRandomLengthString(10))
            if (IsAlphanumeric(static_cast<unsigned char>(c))) field.name += c;
        if (field.name.empty()) field.name = "n";
        field.value = input.ConsumeRandomLengthString(100);
        // The value must not hold its part's end.
        if (("\r\n" + field.value + "\r\n").find("\r\n--" + boundary) != std::string::npos) continue;
        fields.push_back(std::move(field));
    }
    THttpRequest request;
    request.Headers.Add("Content-Type: multipart/form-data; boundary=" + boundary);
    request.Content = MultipartBody(fields, boundary);
    request.ParseForm();
    FUZZ_CHECK(request.Params.size() == fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i)
        FUZZ_CHECK(request.Params[i] == fields[i].name + "=" + fields[i].value);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    CheckQueryValue(text);
    CheckQueryItems(text);
    FuzzedDataProvider input(data, size);
    const std::string boundary = input.ConsumeRandomLengthString(20);
    CheckRawMultipart(text, "");
    CheckRawMultipart(input.ConsumeRemainingBytesAsString(), boundary);
    FuzzedDataProvider again(data, size);
    CheckBuiltMultipart(again);
    return 0;
}
