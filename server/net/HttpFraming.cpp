#include "server/net/HttpFraming.h"

#include <limits>
#include <vector>

#include "platform/AsciiText.h"
#include "server/net/TextHelpers.h"

namespace {

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// A byte of a token (a header name, a transfer coding).
bool IsTokenChar(char ch) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || IsDigit(ch)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(ch) != std::string_view::npos;
}

bool IsFieldSpace(char c) {
    return c == ' ' || c == '\t';
}

bool NamesField(std::string_view line, std::string_view name) {
    return line.size() > name.size() && line[name.size()] == ':' && SameText(line.substr(0, name.size()), name);
}

// Every element of every line of the header, in order: the values split at
// commas and trimmed. Empty elements are kept, so that "Content-Length:"
// or "5," can be told from a valid value. The count of lines goes to `lines`.
std::vector<std::string> FieldElements(const THeaderList& headers, std::string_view name, int& lines) {
    std::vector<std::string> elements;
    lines = 0;
    for (int i = 0; i < headers.Count(); ++i) {
        if (!NamesField(headers[i], name)) continue;
        ++lines;
        const std::string value = headers.HeaderValueAt(i);
        for (std::size_t from = 0;;) {
            const std::size_t comma = value.find(',', from);
            elements.push_back(
                TrimmedCopy(value, from, comma == std::string::npos ? value.size() - from : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
    }
    return elements;
}

THttpBodyFraming Refused(int status) {
    THttpBodyFraming framing;
    framing.refusal = status;
    return framing;
}

THttpBodyFraming TransferCodingFraming(const std::vector<std::string>& codings) {
    std::vector<std::string> named;
    for (const std::string& coding : codings)
        if (!coding.empty()) named.push_back(coding);
    if (named.empty()) return Refused(400);
    for (std::size_t i = 0; i + 1 < named.size(); ++i)
        if (SameText(named[i], "chunked")) return Refused(400);  // the body's end could not be found
    if (named.size() != 1 || !SameText(named.back(), "chunked")) return Refused(501);
    THttpBodyFraming framing;
    framing.kind = THttpBodyFraming::Kind::Chunked;
    return framing;
}

THttpBodyFraming ContentLengthFraming(const std::vector<std::string>& values) {
    THttpBodyFraming framing;
    framing.kind = THttpBodyFraming::Kind::Length;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const auto length = ParseContentLength(values[i]);
        if (!length || (i > 0 && *length != framing.length)) return Refused(400);
        framing.length = *length;
    }
    return framing;
}

// The size of a chunk from its size line; the extensions after ";" are
// ignored. nullopt when the line is no size line; a size above `maxLength`
// comes back as maxLength + 1.
std::optional<std::int64_t> ParseChunkSize(std::string_view line, std::int64_t maxLength) {
    std::size_t i = 0;
    std::int64_t size = 0;
    for (; i < line.size() && platform::HexDigitValue(line[i]) >= 0; ++i)
        if (size <= maxLength) size = size * 16 + platform::HexDigitValue(line[i]);
    if (i == 0) return std::nullopt;
    while (i < line.size() && IsFieldSpace(line[i])) ++i;
    if (i < line.size() && line[i] != ';') return std::nullopt;
    return size <= maxLength ? size : maxLength + 1;
}

}  // namespace

THttpVersion ParseHttpVersion(std::string_view protocol) {
    // "HTTP/" DIGIT "." DIGIT, the name in capitals; only major version 1.
    if (protocol.size() != 8 || protocol.substr(0, 7) != "HTTP/1." || !IsDigit(protocol[7]))
        return THttpVersion::Unsupported;
    return protocol[7] == '0' ? THttpVersion::Http10 : THttpVersion::Http11;
}

bool HasForbiddenHeadByte(std::string_view line) {
    return line.find_first_of(std::string_view("\r\0", 2)) != std::string_view::npos;
}

bool IsValidFieldLine(std::string_view line) {
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    for (std::size_t i = 0; i < colon; ++i)
        if (!IsTokenChar(line[i])) return false;
    return true;
}

THttpReadResult ReadFieldLines(platform::LineSource& source, THeaderList& fields, int timeoutMs) {
    int lines = 0;
    for (;;) {
        std::string line = source.RecvLine(timeoutMs, HttpLimits::MaxHeaderLineLength);
        if (line.empty()) break;
        if (++lines > HttpLimits::MaxHeaderLines) return THttpReadResult::Refuse(431);
        const bool continued = IsFieldSpace(line.front());
        if (HasForbiddenHeadByte(line) || (continued ? lines == 1 : !IsValidFieldLine(line)))
            return THttpReadResult::Refuse(400);
        fields.Add(line);
    }
    if (source.LastError() == platform::ErrLineTooLong) return THttpReadResult::Refuse(431);
    if (source.LastError() != 0) return THttpReadResult::End();
    return {};
}

std::optional<std::int64_t> ParseContentLength(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::int64_t length = 0;
    constexpr std::int64_t Max = std::numeric_limits<std::int64_t>::max();
    for (char c : value) {
        if (!IsDigit(c)) return std::nullopt;
        const int digit = c - '0';
        if (length > (Max - digit) / 10) return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

THttpBodyFraming DecideBodyFraming(const THeaderList& headers, bool http11) {
    int codingLines = 0, lengthLines = 0;
    const std::vector<std::string> codings = FieldElements(headers, "Transfer-Encoding", codingLines);
    const std::vector<std::string> lengths = FieldElements(headers, "Content-Length", lengthLines);
    if (codingLines > 0) {
        // HTTP/1.0 knows no transfer codings: a proxy of that version would
        // frame the body by its length or by the end of the connection.
        if (!http11 || lengthLines > 0) return Refused(400);
        return TransferCodingFraming(codings);
    }
    if (lengthLines > 0) return ContentLengthFraming(lengths);
    return {};
}

THttpReadResult ReadChunkedBody(platform::LineSource& source, int timeoutMs, std::int64_t maxLength,
                                std::string& body) {
    body.clear();
    for (;;) {
        const std::string sizeLine = source.RecvLine(timeoutMs, HttpLimits::MaxHeaderLineLength);
        if (source.LastError() == platform::ErrLineTooLong) return THttpReadResult::Refuse(400);
        if (source.LastError() != 0) return THttpReadResult::End();
        const auto size = HasForbiddenHeadByte(sizeLine) ? std::nullopt : ParseChunkSize(sizeLine, maxLength);
        if (!size) return THttpReadResult::Refuse(400);
        if (*size > maxLength - static_cast<std::int64_t>(body.size())) return THttpReadResult::Refuse(413);
        if (*size == 0) break;
        body += source.RecvExact(static_cast<std::size_t>(*size), timeoutMs);
        if (source.LastError() != 0) return THttpReadResult::End();
        // The data ends with CR LF and nothing else.
        source.RecvLine(timeoutMs, 0);
        if (source.LastError() == platform::ErrLineTooLong) return THttpReadResult::Refuse(400);
        if (source.LastError() != 0) return THttpReadResult::End();
    }
    THeaderList trailers;  // read to find the body's end, then dropped
    return ReadFieldLines(source, trailers, timeoutMs);
}
