/*
 * Keeps the header lines of a message as one ordered vector of strings and reads and writes
 * cookies through it. Writers bring a line into the form "Name: value" before it is stored, and
 * readers rely on that form: they find a header by the colon right after its name and its value
 * two characters past the name. Cookie reading goes from ForEachValue through ParseCookie into the
 * cookie list; writing goes from FormatCookie through AddHeader, one line per cookie.
 * MaskedHeaderText gives the same lines for the log with secret values cut out.
 */
#include "server/net/HeaderList.h"

#include <array>

#include "server/net/HeaderParams.h"
#include "server/net/TextHelpers.h"

// ---- THeaderList -----------------------------------------------------------

int THeaderList::Add(const std::string& line) {
    if (line.empty()) return -1;
    // A blank-led line with nothing stored before it has no header to continue, so it falls
    // through and is stored trimmed as a line of its own.
    if (IsBlank(line.front()) && !lines_.empty()) {
        const int last = Count() - 1;
        std::string& current = lines_.back();
        const std::size_t colon = current.find(':');
        if (colon != std::string::npos && colon > 0 && current.size() > colon + 2 && current[colon + 1] == ' ') {
            // A normal line with a value: normalizing the joined line would
            // only trim its end, so append in place (long folded headers
            // then cost linear time).
            current.append("\r\n").append(line);
            // A continuation may end in blanks or hold nothing else; cutting them keeps the stored
            // line without blanks at its end, as normalizing would.
            std::size_t n = current.size();
            while (n > 0 && IsBlank(current[n - 1])) --n;
            current.resize(n);
        } else {
            // The last line has no value yet or no usable colon, so its final form is still open
            // and the joined text must be normalized as a whole.
            Put(last, current + "\r\n" + line);
        }
        // The index is that of the extended header; Count() has not changed.
        return last;
    }
    std::string normal = line;
    NormalizeHeaderLine(normal);
    // A line made of blanks alone is empty once normalized and is not stored.
    if (normal.empty()) return -1;
    lines_.push_back(std::move(normal));
    return Count() - 1;
}

// The index must lie between 0 and Count(); Count() itself appends. Unlike Add, a leading blank is
// trimmed here and does not mean folding.
void THeaderList::Insert(int index, const std::string& line) {
    if (line.empty()) return;
    std::string normal = line;
    NormalizeHeaderLine(normal);
    lines_.insert(lines_.begin() + index, std::move(normal));
}

// An index outside the list makes at() throw std::out_of_range; a negative one does too, since the
// cast turns it into a huge number.
void THeaderList::Put(int index, const std::string& line) {
    if (line.empty()) return;
    std::string normal = line;
    NormalizeHeaderLine(normal);
    lines_.at(static_cast<std::size_t>(index)) = std::move(normal);
}

// The index must name an existing line. Later lines move down by one, so indexes held by a caller
// past this point are stale.
void THeaderList::Delete(int index) {
    lines_.erase(lines_.begin() + index);
}

// The empty line that ends a header block on the wire is not added here.
std::string THeaderList::Text() const {
    std::string text;
    for (const auto& line : lines_) {
        text += line;
        text += "\r\n";
    }
    return text;
}

// Testing for the colon at the name's length rejects longer names: "Host" does not match "Host-Id:
// x". The size test comes first so that the index is within the line.
bool THeaderList::IsLineOf(const std::string& line, std::string_view name) const {
    return line.size() > name.size() && line[name.size()] == ':' &&
           SameText(std::string_view(line).substr(0, name.size()), name);
}

int THeaderList::IndexOfHeader(std::string_view name) const {
    // An empty name would otherwise match a line that begins with a colon, which normalizing
    // leaves as it is.
    if (name.empty()) return -1;
    for (int i = 0; i < Count(); ++i)
        if (IsLineOf(lines_[static_cast<std::size_t>(i)], name)) return i;
    return -1;
}

// Reads the first matching line only. An absent header and one with an empty value both give an
// empty string; IndexOfHeader tells them apart.
std::string THeaderList::GetHeader(std::string_view name) const {
    const int i = IndexOfHeader(name);
    if (i < 0) return {};
    const std::string& line = lines_[static_cast<std::size_t>(i)];
    // For "Host: a" the name has 4 characters, so the value starts at 6.
    const std::size_t from = name.size() + 2;  // name, colon, the space
    return from < line.size() ? line.substr(from) : std::string();
}

// Stores without normalizing, so the caller must have built the normal form. A negative index, as
// IndexOfHeader returns for a missing header, appends.
void THeaderList::StoreAt(int index, std::string line) {
    if (index >= 0)
        lines_[static_cast<std::size_t>(index)] = std::move(line);
    else
        lines_.push_back(std::move(line));
}

// Replaces the first line of the header and leaves further lines of the same name alone; a missing
// header is appended.
void THeaderList::SetHeader(std::string_view name, std::string_view value) {
    if (name.empty()) return;
    if (value.empty()) {
        RemoveHeader(name);
        return;
    }
    StoreAt(IndexOfHeader(name), TrimmedCopy(name) + ": " + TrimmedCopy(value));
}

bool THeaderList::RemoveHeader(std::string_view name) {
    int i = IndexOfHeader(name);
    if (i < 0) return false;
    // The index stays put after a deletion because the next line has moved into its place;
    // stepping on would skip the second of two adjacent duplicates.
    while (i < Count()) {
        if (IsLineOf(lines_[static_cast<std::size_t>(i)], name))
            Delete(i);
        else
            ++i;
    }
    return true;
}

// A line without a colon is returned whole, as there is no name to cut off.
std::string THeaderList::HeaderValueAt(int index) const {
    const std::string& line = lines_.at(static_cast<std::size_t>(index));
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) return line;
    // The bound matters for a line that is just ":", where colon + 2 lies past the end; the value
    // is then empty.
    return TrimmedCopy(line, colon + 2 <= line.size() ? colon + 2 : line.size(), line.size());
}

// Walks the matching lines in order, starting from the first. Empty items, as in "a,,b", are
// skipped, and a true result from the routine ends the whole walk, not just the current line.
void THeaderList::ForEachValue(std::string_view name, const std::string& argument, const ValueRoutine& routine) const {
    int i = IndexOfHeader(name);
    if (i < 0) return;
    for (; i < Count(); ++i) {
        const std::string& line = lines_[static_cast<std::size_t>(i)];
        if (!IsLineOf(line, name)) continue;
        const std::string rest = TrimmedCopy(line, std::min(name.size() + 2, line.size()), line.size());
        for (std::size_t pos = 0; pos < rest.size();) {
            const std::string item = SplitItemFrom(rest, pos, ',');
            if (!item.empty() && routine(item, argument)) return;
        }
    }
}

// Compares only the part of an item before "=", so the item "timeout=5" has the token "timeout".
// Returning found to ForEachValue stops the walk at the first match.
bool THeaderList::HasToken(std::string_view name, std::string_view token) const {
    bool found = false;
    ForEachValue(name, std::string(token), [&found](const std::string& item, const std::string& wanted) {
        // Fetch cuts the name off the string it is given, so it needs a copy of the const item.
        std::string rest = item;
        if (SameText(Fetch(rest, "=", true), wanted)) found = true;
        return found;
    });
    return found;
}

std::string THeaderList::GetHeaderParam(std::string_view header, std::string_view param) const {
    if (IndexOfHeader(header) < 0) return {};
    return GetParam(GetHeader(header), param);
}

// Edits the first line of the header. With a value present SetParam changes or appends the
// parameter; with an empty value or no header the parameter becomes the whole value, so setting a
// to b gives a="b".
void THeaderList::SetHeaderParam(std::string_view header, std::string_view param, std::string_view value) {
    const int i = IndexOfHeader(header);
    std::string current = i >= 0 ? HeaderValueAt(i) : std::string();
    if (!current.empty())
        SetParam(current, param, value);
    else
        current = std::string(param) + "=" + QuoteString(value);
    std::string line = TrimmedCopy(header) + ": " + TrimmedCopy(current);
    if (i >= 0)
        Put(i, line);
    else
        Add(line);
}

// Appends even when the header exists, unlike SetHeader, which is how several Set-Cookie lines can
// stand side by side. An empty value adds nothing and removes nothing.
void THeaderList::AddHeader(std::string_view name, std::string_view value) {
    if (name.empty() || value.empty()) return;
    std::string line = std::string(name) + ": " + std::string(value);
    NormalizeHeaderLine(line);
    if (!line.empty()) lines_.push_back(std::move(line));
}

// ---- cookies ---------------------------------------------------------------

bool THttpCookie::ParseCookie(const std::string& text) {
    // The first part without a leading "$" gives the name and value; parts with "$" are attributes
    // wherever they stand. In "$Version=1; a=b; $Path=/x" the cookie is a=b, with version 1 and
    // path /x.
    bool named = false;
    for (std::size_t pos = 0; pos < text.size();) {
        std::string part = SplitItemFrom(text, pos, ';');
        if (part.empty()) continue;
        std::string attr = Fetch(part, "=", true);
        // Fetch has taken the name and "=" off, so part now holds the value alone.
        const std::string& value = part;
        bool dollar = false;
        if (!attr.empty() && attr.front() == '$') {
            attr.erase(0, 1);
            dollar = true;
        }
        if (!named && !dollar) {
            Name = attr;
            Value = value;
            named = true;
        } else if (SameText(attr, "path")) {
            Path = value;
        } else if (SameText(attr, "expires")) {
            Expires = value;
        } else if (SameText(attr, "domain")) {
            Domain = value;
        } else if (SameText(attr, "secure")) {
            Secure = true;
        } else if (SameText(attr, "version")) {
            Version = value;
        }
    }
    return named;
}

// Joins the attributes that are set with "; ". Name sid, value 7, path / and HttpOnly give "sid=7;
// Path=/; HttpOnly".
std::string THttpCookie::FormatCookie() const {
    std::string text;
    auto add = [&text](std::string_view name, const std::string& value) {
        if (value.empty()) return;
        if (!text.empty()) text += "; ";
        text += name;
        text += '=';
        text += NeedsQuoting(value) ? QuoteString(value) : value;
    };
    add(Name, Value);
    add("Version", Version);
    add("Path", Path);
    add("Domain", Domain);
    add("Max-Age", MaxAge);
    add("Comment", Comment);
    // The two flags are written without "=", so they bypass add.
    if (Secure) text += "; secure";
    if (HttpOnly) text += "; HttpOnly";
    add("SameSite", SameSite);
    return text;
}

// Each cookie is its own heap object, so the returned reference stays valid while the list grows,
// until Clear destroys the cookies.
THttpCookie& THttpCookies::Add() {
    items_.push_back(std::make_unique<THttpCookie>());
    return *items_.back();
}

// Adds to the list without clearing it, so one reader can gather several headers. Items without a
// cookie name are dropped.
void THttpCookies::ReadHeader(const THeaderList& headers, std::string_view name) {
    headers.ForEachValue(name, std::string(), [this](const std::string& item, const std::string&) {
        auto cookie = std::make_unique<THttpCookie>();
        if (cookie->ParseCookie(item)) items_.push_back(std::move(cookie));
        // False keeps ForEachValue going to the last item.
        return false;
    });
}

void THttpCookies::ReadCookieHeaders(const THeaderList& headers) {
    Clear();
    ReadHeader(headers, "Cookie");
}

void THttpCookies::ReadSetCookieHeaders(const THeaderList& headers) {
    Clear();
    ReadHeader(headers, "Set-Cookie");
    ReadHeader(headers, "Set-Cookie2");
}

// Replaces the message's Set-Cookie lines with the list's cookies. The old lines go first because
// AddHeader only appends. The defaults are written into the cookies themselves and remain there
// afterwards; a HostOnly cookie gets no default domain.
void THttpCookies::WriteSetCookieHeaders(THeaderList& headers, const std::string& defaultDomain,
                                         const std::string& defaultPath) {
    headers.RemoveHeader("Set-Cookie");
    for (auto& cookie : items_) {
        if (cookie->Domain.empty() && !cookie->HostOnly) cookie->Domain = defaultDomain;
        if (cookie->Path.empty()) cookie->Path = defaultPath;
        headers.AddHeader("Set-Cookie", cookie->FormatCookie());
    }
}

std::string CookieBasePath(const std::string& target) {
    std::string s = target;
    const std::size_t scheme = s.find("://");
    if (scheme != std::string::npos) {
        s.erase(0, scheme + 3);
        const std::size_t slash = s.find('/');
        if (slash != std::string::npos) s.erase(0, slash);
    }
    // The query is cut before the search for the last slash, so a slash within it does not count.
    const std::string_view path = std::string_view(s).substr(0, s.find('?'));
    const std::size_t last = path.rfind('/');
    if (last == std::string_view::npos || last == 0) return "/";
    return std::string(path.substr(0, last));
}

// ---- the log's view of a header block --------------------------------------

namespace {

// Headers whose values are secrets: never written to the log.
constexpr std::array<std::string_view, 4> SecretHeaders = {"Authorization", "Proxy-Authorization", "Cookie",
                                                           "Set-Cookie"};

bool IsSecretLine(std::string_view line) {
    for (std::string_view name : SecretHeaders) {
        const std::size_t n = name.size();
        if (line.size() > n && line[n] == ':' && SameText(line.substr(0, n), name)) return true;
    }
    return false;
}

}  // namespace

// A folded header is one stored line, so cutting at the first colon hides its continuations too:
// "Cookie: a=1" is logged as "Cookie: ***".
std::string MaskedHeaderText(const THeaderList& headers) {
    std::string text;
    for (int i = 0; i < headers.Count(); ++i) {
        const std::string& line = headers[i];
        if (IsSecretLine(line))
            text += line.substr(0, line.find(':')) + ": ***";
        else
            text += line;
        text += "\r\n";
    }
    return text;
}
