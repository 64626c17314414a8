/*
 * Decides whether a request may be answered, by the host its Host header names. Admit asks Check,
 * which counts the Host lines and passes a single value to Allows; that reduces it with
 * HostOfHeader and tries literals, localhost, the machine's names and finally the user's list. An
 * unreadable value becomes an empty string, which Allows refuses. Both sides of a name comparison
 * are normalized alike, so plain equality is enough.
 */
#include "server/routing/HostCheck.h"

#include <array>

#include "platform/AsciiText.h"
#include "server/net/ZevUzizUra.h"

namespace {

// Domains a home or office network gives its machines, which nobody can
// register in the public DNS: mDNS's "local", the reserved "home.arpa", and
// the names RFC 6762 (appendix G) lists as in private use.
constexpr std::array<std::string_view, 10> LocalDomains = {"local",    "home.arpa", "lan",     "home", "localdomain",
                                                           "internal", "intranet",  "private", "corp", "fritz.box"};

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

bool IsHostNameChar(char c) {
    return (c >= 'a' && c <= 'z') || IsDigit(c) || c == '-' || c == '.' || c == '_';
}

bool IsIPv6Char(char c) {
    return IsDigit(c) || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
}

// True for empty text as well, so a host followed by a bare colon passes as having an empty port;
// IsIPv4Literal tests for empty parts itself.
bool AllDigits(std::string_view text) {
    for (char c : text)
        if (!IsDigit(c)) return false;
    return true;
}

std::string LowerName(std::string_view name) {
    std::string lower = platform::AsciiLower(name);
    if (!lower.empty() && lower.back() == '.') lower.pop_back();
    return lower;
}

// The host of a bracketed IPv6 literal with an optional port after it.
std::string BracketedHost(const std::string& value) {
    const std::size_t close = value.find(']');
    // The shortest text that passes is "[::]", whose closing bracket is at index 3.
    if (close == std::string::npos || close < 3) return {};
    const std::string_view rest = std::string_view(value).substr(close + 1);
    if (!rest.empty() && (rest[0] != ':' || !AllDigits(rest.substr(1)))) return {};
    const std::string_view address = std::string_view(value).substr(1, close - 1);
    for (char c : address)
        if (!IsIPv6Char(c)) return {};
    if (address.find(':') == std::string_view::npos) return {};
    return value.substr(0, close + 1);
}

std::string NamedHost(const std::string& value) {
    const std::size_t colon = value.find(':');
    // An IPv6 address without brackets fails here: in "::1" the first colon is at 0 and the rest,
    // ":1", is not all digits.
    if (colon != std::string::npos && !AllDigits(std::string_view(value).substr(colon + 1))) return {};
    std::string host = value.substr(0, colon);
    // LowerName sees only the end of the whole value, so in "mypc.:8080" the dot before the port
    // is still there.
    if (!host.empty() && host.back() == '.') host.pop_back();
    if (host.empty()) return {};
    for (char c : host)
        if (!IsHostNameChar(c)) return {};
    return host;
}

int HostLineCount(const THeaderList& headers) {
    int count = 0;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        // The size test comes first because line[4] is read next. A name with a space before its
        // colon is not counted.
        if (line.size() > 4 && line[4] == ':' && SameText(std::string_view(line).substr(0, 4), "Host")) ++count;
    }
    return count;
}

std::string MisdirectedPage(const std::string& name) {
    // The name comes from the request and may be a raw value that HostOfHeader could not read, so
    // it must be escaped before it enters the markup.
    const std::string shown = HtmlEscape(name);
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>421 Misdirected Request</title></head>\n"
           "<body><h1>Misdirected Request</h1>\n"
           "<p>This server answers only under the names of its computer, not under \"" +
           shown +
           "\".</p>\n"
           "<p>To allow this name, add it to <code>allowedhosts</code> in the <code>[server]</code> section of "
           "Vireon's configuration file (<code>config.ini</code>), for example:</p>\n"
           "<pre>[server]\nallowedhosts=" +
           shown + "</pre>\n</body></html>\n";
}

}  // namespace

std::string HostOfHeader(std::string_view value) {
    const std::string lower = LowerName(TrimmedCopy(value));
    if (lower.empty()) return {};
    return lower.front() == '[' ? BracketedHost(lower) : NamedHost(lower);
}

bool IsIPv4Literal(std::string_view host) {
    int parts = 0;
    for (std::size_t from = 0;; ++parts) {
        std::size_t dot = host.find('.', from);
        if (dot == std::string_view::npos) dot = host.size();
        const std::string_view part = host.substr(from, dot - from);
        // The length limit comes before std::stoi, so the number stays small enough to convert. A
        // trailing dot leaves an empty last part and fails.
        if (part.empty() || part.size() > 3 || !AllDigits(part) || std::stoi(std::string(part)) > 255) return false;
        if (dot == host.size()) return parts == 3;
        from = dot + 1;
    }
}

THostCheck::THostCheck(std::string machineName, NameList allowedHosts)
    : machineName_(LowerName(machineName)), allowedHosts_(std::move(allowedHosts)) {
    machineLabel_ = machineName_.substr(0, machineName_.find('.'));
}

bool THostCheck::Allows(std::string_view hostValue) const {
    const std::string host = HostOfHeader(hostValue);
    if (host.empty()) return false;
    if (host.front() == '[' || IsIPv4Literal(host) || host == "localhost") return true;
    return IsMachineName(host) || IsAllowedByUser(host);
}

bool THostCheck::IsMachineName(const std::string& name) const {
    // With an empty label, ".local" would pass the tests below as a machine name.
    if (machineLabel_.empty()) return false;
    if (name == machineName_ || name == machineLabel_) return true;
    // The dot right after the label keeps "mypcx.local" from matching "mypc". The whole remainder
    // must be a listed domain, so "mypc.a.local" fails too.
    if (name.size() <= machineLabel_.size() + 1 || name.compare(0, machineLabel_.size(), machineLabel_) != 0 ||
        name[machineLabel_.size()] != '.')
        return false;
    const std::string_view domain = std::string_view(name).substr(machineLabel_.size() + 1);
    for (std::string_view local : LocalDomains)
        if (domain == local) return true;
    return false;
}

bool THostCheck::IsAllowedByUser(const std::string& name) const {
    if (!allowedHosts_) return false;
    // Entries go through HostOfHeader, so one with capitals or a port still matches. An unreadable
    // entry gives an empty string, which never equals name, as Allows has already turned empty
    // hosts away.
    for (const std::string& entry : allowedHosts_())
        if (HostOfHeader(entry) == name) return true;
    return false;
}

THostCheck::Verdict THostCheck::Check(const THttpRequest& request) const {
    const int lines = HostLineCount(request.Headers);
    // HTTP/1.0 clients need not name the host; then nothing is named wrongly.
    if (lines > 1 || (lines == 0 && request.Protocol != "HTTP/1.0")) return Verdict::BadRequest;
    if (lines == 0) return Verdict::Allowed;
    return Allows(request.Host()) ? Verdict::Allowed : Verdict::Misdirected;
}

bool THostCheck::Admit(const THttpRequest& request, THttpRequest& response) const {
    switch (Check(request)) {
    case Verdict::Allowed: return true;
    case Verdict::BadRequest:
        LogLine("Refused: a request needs exactly one Host header (400)");
        response.SetStatusCode(400);
        response.Headers.SetHeader("Connection", "close");
        return false;
    case Verdict::Misdirected: break;
    }
    const std::string value = request.Host();
    const std::string host = HostOfHeader(value);
    LogLine("Refused host \"" + value + "\": not a name of this computer; [server] allowedhosts allows it (421)");
    response.SetStatusCode(421);
    // An unreadable value has no host to show, so the page then quotes the header as it was sent.
    response.Content = MisdirectedPage(host.empty() ? value : host);
    response.SetContentType("text/html; charset=utf-8");
    return false;
}
