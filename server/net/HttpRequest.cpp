/*
 * Fills a message from its request line, headers and body, and sets up responses that serve
 * content or redirect. Params gathers query items and form fields alike: DecodeHeaders clears it
 * first, so it has to run before ParseForm or ParseUrlEncodedForm, which append. A response
 * carries its body either as text in Content or as a stream in ContentStream. Typed properties
 * such as MimeType or FileName have no storage of their own; they are read from and written to
 * Headers on each call.
 */
#include "server/net/HttpRequest.h"

#include <algorithm>
#include <cstdio>

#include "platform/FileInfo.h"
#include "platform/FileStream.h"

namespace {

struct StatusEntry {
    std::int32_t code;
    const char* text;
};

// StatusTextOf searches this from the start, so the order of the entries has no effect on the
// result.
constexpr StatusEntry StatusTable[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request-URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Requested Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
};

}  // namespace

std::string SameServerLocation(const std::string& url) {
    // Browsers take a backslash for a slash and drop tabs and line breaks.
    const std::size_t run = std::min(url.find_first_not_of("/\\\t\r\n"), url.size());
    // A single leading slash, or none of these characters at all, leaves the target as it is: "/a"
    // and "page" pass unchanged. "//name/a" has a run of 2 and becomes "/name/a"; "/", tab,
    // "/name" has a run of 3 and becomes "/name".
    if (run == 0 || (run == 1 && url[0] == '/')) return url;
    return std::string("/").append(url, run);
}

std::string StatusTextOf(std::int32_t code) {
    for (const auto& entry : StatusTable)
        if (entry.code == code) return entry.text;
    return {};
}

THttpRequest::~THttpRequest() {
    // The stream goes first: a served file is closed before anything else.
    ContentStream.reset();
}

// ---- status ----------------------------------------------------------------

void THttpRequest::SetStatusCode(std::int32_t code) {
    StatusCode = code;
    std::string text = StatusTextOf(code);
    // A code outside the table keeps the StatusText set before, so a caller can give such a code
    // its own phrase.
    if (!text.empty()) StatusText = std::move(text);
}

std::string THttpRequest::StatusLine() {
    // The defaults are stored in the message, not just printed: after this call a response without
    // a status has StatusCode 500 and its text.
    if (Protocol.empty()) Protocol = "HTTP/1.0";
    if (StatusCode == 0) SetStatusCode(500);
    return Protocol + " " + std::to_string(StatusCode) + " " + StatusText;
}

// ---- reading ---------------------------------------------------------------

void THttpRequest::ParseRequestLine(const std::string& line) {
    std::string rest = line;
    // The method ends at the first space (other blanks belong to it).
    Method = Fetch(rest, " ", true);
    TrimInPlace(rest);
    // The protocol is looked for at the end of the line, in its last 8 characters, so a URL with
    // spaces in it survives: "/a b HTTP/1.1" gives the URL "/a b" and the protocol "HTTP/1.1".
    if (rest.size() >= 8 && StartsWithText(std::string_view(rest).substr(rest.size() - 8), "HTTP")) {
        Protocol = rest.substr(rest.size() - 8);
        URL = TrimmedCopy(rest, 0, rest.size() - 8);
    } else {
        // With no protocol at the end, the URL stops at the first space and whatever is left
        // becomes Protocol, for ParseHttpVersion or a like check to judge.
        URL = Fetch(rest, " ", true);
        Protocol = rest;
    }
}

void THttpRequest::DecodeHeaders(bool requestSide) {
    if (requestSide)
        Cookies.ReadCookieHeaders(Headers);
    else
        Cookies.ReadSetCookieHeaders(Headers);
    // Cleared before the search for "?", so a URL without a query also leaves no old items behind.
    Params.clear();
    const std::size_t q = URL.find('?');
    if (q == std::string::npos) return;
    const std::string_view query = std::string_view(URL).substr(q + 1);
    // SplitItemFrom moves pos past the item it returns; the loop ends through that. "/p?a=1&b=2"
    // gives "a=1" and "b=2".
    for (std::size_t pos = 0; pos < query.size();) Params.push_back(SplitItemFrom(query, pos, '&'));
}

void THttpRequest::ParseUrlEncodedForm() {
    // Form items land behind those of the query, so for a name found in both, ParamValue gives the
    // query's value.
    for (std::size_t pos = 0; pos < Content.size();) Params.push_back(SplitItemFrom(Content, pos, '&'));
}

void THttpRequest::AddFormPart(const THeaderList& partHeaders, std::string_view data) {
    const std::string name = partHeaders.GetHeaderParam("Content-Disposition", "name");
    const std::string fileName = partHeaders.GetHeaderParam("Content-Disposition", "filename");
    // For an uploaded file the item holds the file name and the data is left out: name "doc" with
    // filename "a.txt" gives "doc=a.txt". A part without a name adds its bare value.
    const std::string value = !fileName.empty() ? fileName : std::string(data);
    Params.push_back(name.empty() ? value : name + "=" + value);
}

namespace {

// The boundary of a multipart body: the one its Content-Type names, else the
// one its first line starts with (after blanks).
std::string BodyBoundary(const std::string& body, std::string boundary) {
    if (!boundary.empty()) return boundary;
    std::size_t p = 0;
    // Blanks here are the bytes 0x01 to 0x20; a NUL stops the skipping.
    while (p < body.size() && static_cast<unsigned char>(body[p]) >= 0x01 &&
           static_cast<unsigned char>(body[p]) <= 0x20)
        ++p;
    // p may equal the body's size here; compare allows that and finds the empty rest unequal to
    // "--". The empty result makes ParseForm add nothing.
    if (body.compare(p, 2, "--") != 0) return {};
    p += 2;
    const std::size_t e = body.find_first_of("\r\n", p);
    return body.substr(p, e == std::string::npos ? std::string::npos : e - p);
}

// The start of the line after the one that ends at `end` (CR LF, CR or LF).
std::size_t NextLineStart(const std::string& body, std::size_t end) {
    // A last line without a line break has no successor; returning the end of the body stops the
    // loop in ParseForm.
    if (end >= body.size()) return end;
    return (body[end] == '\r' && end + 1 < body.size() && body[end + 1] == '\n') ? end + 2 : end + 1;
}

// Where the data of a part that starts at `from` ends: at CR LF, the
// delimiter, and CR LF or "--". npos when no end follows.
std::size_t PartDataEnd(const std::string& body, std::size_t from, const std::string& delimiter) {
    const std::size_t dl = delimiter.size();
    // A match needs CR LF, the delimiter and two more bytes, hence dl + 4. For the delimiter
    // "--abc", dl is 5, so 9 bytes must remain and the farthest index read below, q + 3 + dl, is
    // the ninth. Without this bound the tests would read past the end of the body.
    for (std::size_t q = body.find('\r', from); q != std::string::npos && body.size() - q >= dl + 4;
         q = body.find('\r', q + 1)) {
        if (body[q + 1] == '\n' && body.compare(q + 2, dl, delimiter) == 0 &&
            (body[q + 2 + dl] == '\r' || body[q + 2 + dl] == '-') &&
            (body[q + 3 + dl] == '\n' || body[q + 3 + dl] == '-'))
            return q;
    }
    return std::string::npos;
}

}  // namespace

void THttpRequest::ParseForm() {
    const std::string& body = Content;
    if (body.empty()) return;
    const std::string boundary = BodyBoundary(body, Boundary());
    if (boundary.empty()) return;
    const std::string delimiter = "--" + boundary;
    const std::string closing = delimiter + "--";

    THeaderList partHeaders;
    bool readingHeaders = false;
    std::size_t pos = 0;
    // A search for the end of a part that failed from some position fails
    // from every later one too; remembering it keeps the walk linear.
    std::size_t noEndFrom = std::string::npos;
    // The walk goes line by line through delimiters and part headers, but jumps over part data in
    // one step. Lines outside a header block, such as text before the first delimiter, are passed
    // over.
    while (pos < body.size()) {
        std::size_t end = body.find_first_of("\r\n", pos);
        if (end == std::string::npos) end = body.size();
        const std::size_t next = NextLineStart(body, end);
        const std::string_view line(body.data() + pos, end - pos);

        if (line == delimiter) {
            // Headers of the part before must not leak into this one.
            partHeaders.Clear();
            readingHeaders = true;
        } else if (line == closing) {
            break;
        } else if (readingHeaders && !line.empty()) {
            partHeaders.Add(std::string(line));
        } else if (readingHeaders) {
            // The empty line ends the part's headers, and its data starts at next. The data is
            // taken as raw bytes, so line breaks inside it are kept, and the CR LF before the
            // delimiter is not part of it.
            readingHeaders = false;
            const std::size_t dataEnd = next >= noEndFrom ? std::string::npos : PartDataEnd(body, next, delimiter);
            if (dataEnd != std::string::npos) {
                AddFormPart(partHeaders, std::string_view(body).substr(next, dataEnd - next));
                // dataEnd points at the CR of the CR LF, so 2 more bytes lead to the "--" of the
                // delimiter, which the next round sees as a whole line.
                pos = dataEnd + 2;  // resume at the delimiter line
                continue;
            }
            // A part without an end adds no item; the walk goes on with the line after its
            // headers.
            noEndFrom = std::min(noEndFrom, next);
        }
        pos = next;
    }
}

// ---- answering -------------------------------------------------------------

void THttpRequest::ServeFile(const std::string& path) {
    // Any stream set earlier is dropped at once, so it is gone even when this call throws.
    ContentStream.reset();
    // Opened first: the open file tells its own date and kind, so serving an
    // ordinary file needs no separate look-up. A missing file is a 404.
    std::string failure;
    auto file = platform::FileStream::TryOpen(path, platform::FileStream::Links::Follow, &failure);
    if (!file) {
        // Looked up just after a failed opening, to tell an unreadable file from a missing one. A
        // directory counts as missing and gets the 404 below.
        const auto info = platform::FindFile(path);
        if (info && !info->IsDirectory) {
            // There but unreadable: the error goes to the caller, with the date set.
            Headers.SetHeader("Last-Modified", FormatHttpDate(false, FileTimeToDateTime(info->LastWrite)));
            throw EFOpenError(failure);
        }
    }
    // A null file is passed on deliberately: the other overload turns it into the 404.
    ServeFile(path, std::move(file));
}

void THttpRequest::ServeFile(const std::string& path, std::unique_ptr<platform::FileStream> opened) {
    ContentStream.reset();
    if (opened) {
        // Copied into a local first: in the call below, the move of opened could otherwise take
        // place before the date is read from it, as the order of arguments is not fixed.
        const platform::FileTime lastWrite = opened->Facts().LastWrite;
        ServeContent(path, lastWrite, std::move(opened));
    } else {
        SetStatusCode(404);
        // The 404 text goes out through Content, with ContentStream left empty.
        Content = "404 - not found.";
        SetContentType("text/plain");
    }
}

void THttpRequest::ServeContent(const std::string& path, const platform::FileTime& lastWrite,
                                std::unique_ptr<platform::Stream> content) {
    Headers.SetHeader("Last-Modified", FormatHttpDate(false, FileTimeToDateTime(lastWrite)));
    ContentStream = std::move(content);
    // The type is derived from the path and not from the bytes, so content held in memory still
    // needs the path of its file. An earlier Content-Type or status is replaced.
    SetContentType(MimeTypeOf(path));
    SetStatusCode(200);
}

void THttpRequest::Redirect(const std::string& url) {
    SetStatusCode(302);
    SetLocation(SameServerLocation(url));
}

// ---- properties ------------------------------------------------------------

namespace {

// Several properties share one header: MimeType and Boundary are parts of Content-Type, FileName
// is a part of Content-Disposition. The getter and the setter pick the part.
const char* HeaderOf(THttpHeaderProperty index) {
    switch (index) {
    case THttpHeaderProperty::ContentType:
    case THttpHeaderProperty::MimeType:
    case THttpHeaderProperty::Boundary: return "Content-Type";
    case THttpHeaderProperty::ContentDisposition:
    case THttpHeaderProperty::FileName: return "Content-Disposition";
    case THttpHeaderProperty::Location: return "Location";
    case THttpHeaderProperty::ETag: return "Etag";
    case THttpHeaderProperty::Host: return "Host";
    case THttpHeaderProperty::Referer: return "Referer";
    case THttpHeaderProperty::UserAgent: return "User-Agent";
    case THttpHeaderProperty::Vary: return "Vary";
    case THttpHeaderProperty::WWWAuthenticate: return "WWW-Authenticate";
    case THttpHeaderProperty::Authorization: return "Authorization";
    }
    // Reached just for a value outside the enumeration.
    return "";
}

}  // namespace

std::string THttpRequest::GetHeaderProperty(THttpHeaderProperty index) const {
    const char* header = HeaderOf(index);
    switch (index) {
    case THttpHeaderProperty::MimeType: {
        const std::string value = Headers.GetHeader(header);
        // "text/html; charset=utf-8" gives "text/html". Without a semicolon, find returns npos and
        // the whole value is taken.
        return TrimmedCopy(value, 0, value.find(';'));
    }
    case THttpHeaderProperty::FileName: return Headers.GetHeaderParam(header, "filename");
    case THttpHeaderProperty::Boundary: return Headers.GetHeaderParam(header, "boundary");
    default: return Headers.GetHeader(header);
    }
}

void THttpRequest::SetHeaderProperty(THttpHeaderProperty index, const std::string& value) {
    const char* header = HeaderOf(index);
    switch (index) {
    case THttpHeaderProperty::FileName: Headers.SetHeaderParam(header, "filename", value); break;
    case THttpHeaderProperty::Boundary:
        // The boundary is a parameter and needs a header value to hang on, so a missing
        // Content-Type gets a multipart one first; an existing type is kept.
        if (Headers.IndexOfHeader(header) < 0) Headers.SetHeader(header, "multipart/mixed");
        Headers.SetHeaderParam(header, "boundary", value);
        break;
    // MimeType comes here too: unlike its getter, which reads the part before the semicolon,
    // setting it writes the whole Content-Type value.
    default: Headers.SetHeader(header, value); break;
    }
}

TDateTime THttpRequest::GetDateProperty(THttpDateProperty index) const {
    const char* header = "";
    switch (index) {
    case THttpDateProperty::Date: header = "Date"; break;
    case THttpDateProperty::LastModified:
    case THttpDateProperty::LastModifiedGMT: header = "Last-Modified"; break;
    case THttpDateProperty::Expires: header = "Expires"; break;
    }
    // 0 stands for a missing date as well as for one that cannot be parsed; callers cannot tell
    // the two apart.
    if (Headers.IndexOfHeader(header) < 0) return 0;
    TDateTime value;
    if (!ParseHttpDate(Headers.GetHeader(header), value)) return 0;
    // Date and LastModified are turned into local time, while LastModifiedGMT and Expires are
    // returned as parsed. LastModified and LastModifiedGMT thus give the same header in two time
    // zones.
    if (index == THttpDateProperty::Date || index == THttpDateProperty::LastModified) return GMTToLocal(value);
    return value;
}

std::string THttpRequest::ParamValue(std::string_view name) const {
    for (const std::string& item : Params) {
        const std::size_t eq = item.find('=');
        // The first match wins. An item without "=" is compared as a whole and gives an empty
        // value, the same as an absent name. The value starts after the first "=", so "a=b=c"
        // gives "b=c" for "a".
        if (SameText(std::string_view(item).substr(0, eq), name))
            return eq == std::string::npos ? std::string() : item.substr(eq + 1);
    }
    return {};
}
