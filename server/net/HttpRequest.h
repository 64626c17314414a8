#pragma once
// THttpRequest: the one message class of the HTTP engine. The same class
// carries the request that arrives on a connection and the response that goes
// back.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileStream.h"
#include "platform/Stream.h"
#include "server/net/HeaderList.h"
#include "server/net/ZevUzizUra.h"

enum class THttpOption { Chunked };
using THttpOptions = std::set<THttpOption>;

// Header properties, by index.
enum class THttpHeaderProperty {
    ContentType = 0,
    MimeType = 1,
    ContentDisposition = 2,
    FileName = 3,
    Location = 4,
    ETag = 5,
    Host = 6,
    Referer = 7,
    UserAgent = 8,
    Vary = 9,
    WWWAuthenticate = 10,
    Authorization = 11,
    Boundary = 12,
};

// Date properties (read only), by index.
enum class THttpDateProperty { Date = 0, LastModified = 1, LastModifiedGMT = 2, Expires = 3 };

class THttpRequest {
public:
    THttpRequest() = default;
    virtual ~THttpRequest();
    THttpRequest(const THttpRequest&) = delete;
    THttpRequest& operator=(const THttpRequest&) = delete;

    THeaderList Headers;
    THttpCookies Cookies;
    // Request only: "name=value" items of the query and the form, raw.
    std::vector<std::string> Params;
    std::string URL;
    std::string Method;
    std::string Protocol;
    std::string Content;
    std::unique_ptr<platform::Stream> ContentStream;
    std::int32_t StatusCode = 0;
    std::string StatusText;
    std::string PeerAddress;  // the connection's peer, as text
    THttpOptions Options;

    // ---- status ------------------------------------------------------------
    void SetStatusCode(std::int32_t code);
    std::string StatusLine();

    // ---- reading -----------------------------------------------------------
    void ParseRequestLine(const std::string& line);
    // Request side: cookies from "Cookie" and the query items into Params.
    virtual void DecodeHeaders(bool requestSide);
    // Appends the fields of a multipart body to Params.
    void ParseForm();
    // Appends the fields of an "application/x-www-form-urlencoded" body to
    // Params, raw, like the items of a query.
    void ParseUrlEncodedForm();
    // The raw value of the first "name=value" item of Params whose name
    // matches without regard to ASCII case; empty when there is none.
    std::string ParamValue(std::string_view name) const;

    // ---- answering ---------------------------------------------------------
    // Makes the response the file at `path` (or a 404 text when there is none).
    // Throws EFOpenError when the file exists but cannot be opened.
    void ServeFile(const std::string& path);
    // The same for a file that the caller has opened from `path` already.
    void ServeFile(const std::string& path, std::unique_ptr<platform::FileStream> opened);
    // The same for the content of the file at `path`, last written at
    // `lastWrite`, that the caller holds already (in memory, for example).
    void ServeContent(const std::string& path, const platform::FileTime& lastWrite,
                      std::unique_ptr<platform::Stream> content);
    // A 302 to `url` (through SameServerLocation).
    void Redirect(const std::string& url);

    // ---- header properties -------------------------------------------------
    std::string GetHeaderProperty(THttpHeaderProperty index) const;
    void SetHeaderProperty(THttpHeaderProperty index, const std::string& value);
    TDateTime GetDateProperty(THttpDateProperty index) const;

    std::string ContentType() const { return GetHeaderProperty(THttpHeaderProperty::ContentType); }
    void SetContentType(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::ContentType, v); }
    std::string MimeType() const { return GetHeaderProperty(THttpHeaderProperty::MimeType); }
    void SetMimeType(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::MimeType, v); }
    std::string ContentDisposition() const { return GetHeaderProperty(THttpHeaderProperty::ContentDisposition); }
    void SetContentDisposition(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::ContentDisposition, v); }
    std::string FileName() const { return GetHeaderProperty(THttpHeaderProperty::FileName); }
    void SetFileName(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::FileName, v); }
    std::string Location() const { return GetHeaderProperty(THttpHeaderProperty::Location); }
    void SetLocation(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Location, v); }
    std::string ETag() const { return GetHeaderProperty(THttpHeaderProperty::ETag); }
    void SetETag(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::ETag, v); }
    std::string Host() const { return GetHeaderProperty(THttpHeaderProperty::Host); }
    void SetHost(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Host, v); }
    std::string Referer() const { return GetHeaderProperty(THttpHeaderProperty::Referer); }
    void SetReferer(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Referer, v); }
    std::string UserAgent() const { return GetHeaderProperty(THttpHeaderProperty::UserAgent); }
    void SetUserAgent(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::UserAgent, v); }
    std::string Vary() const { return GetHeaderProperty(THttpHeaderProperty::Vary); }
    void SetVary(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Vary, v); }
    std::string WWWAuthenticate() const { return GetHeaderProperty(THttpHeaderProperty::WWWAuthenticate); }
    void SetWWWAuthenticate(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::WWWAuthenticate, v); }
    std::string Authorization() const { return GetHeaderProperty(THttpHeaderProperty::Authorization); }
    void SetAuthorization(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Authorization, v); }
    std::string Boundary() const { return GetHeaderProperty(THttpHeaderProperty::Boundary); }
    void SetBoundary(const std::string& v) { SetHeaderProperty(THttpHeaderProperty::Boundary, v); }

    TDateTime Date() const { return GetDateProperty(THttpDateProperty::Date); }
    TDateTime LastModified() const { return GetDateProperty(THttpDateProperty::LastModified); }
    TDateTime LastModifiedGMT() const { return GetDateProperty(THttpDateProperty::LastModifiedGMT); }
    TDateTime Expires() const { return GetDateProperty(THttpDateProperty::Expires); }

private:
    void AddFormPart(const THeaderList& partHeaders, std::string_view data);
};

// A redirect target as it may leave: a path that starts with more than one
// slash (or a backslash) would name another server ("//name/..."), so it
// keeps only one.
std::string SameServerLocation(const std::string& url);

// Reason phrase of a status code; empty for codes not in the table.
std::string StatusTextOf(std::int32_t code);
