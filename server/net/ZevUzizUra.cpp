/*
 * Supplies the text, header, date, URL and media type routines of an HTTP server. Header
 * parameters are read by a cursor, NextParamFrom, on which NextParam and GetParam are built, while
 * SetParam splits and rejoins the list. Dates are a double counting days from 1899-12-30 with the
 * time of day as the fraction; they pass through DaysFromCivil and CivilFromDays on the way in and
 * out. That number carries no time zone, so callers must know whether it is local or GMT, and 0
 * serves as "no date". Apart from a per-thread cache of the current date text, nothing is
 * remembered between calls.
 */
#include "server/net/ZevUzizUra.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/PathRules.h"

namespace {

// Indexed by the dayOfWeek of DecodeDateTime, where 0 is Sunday. Fixed English names keep HTTP
// dates independent of the system language.
const std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// The extension includes its dot, because MimeTypeOf compares from the dot onwards.
struct MimeEntry {
    const char* extension;
    const char* type;
};
// Fixed at compile time, so it is complete before the first lookup. Text the
// server's own pages are written in is UTF-8; HTML and XML name their own
// encoding inside, so a file from disk in another code page still reads right.
constexpr MimeEntry MimeTable[] = {
    {".htm", "text/html"},
    {".html", "text/html"},
    {".xhtml", "application/xhtml+xml"},
    {".xml", "text/xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".pdf", "application/pdf"},
    {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".mov", "video/quicktime"},
    {".mkv", "video/x-matroska"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".zip", "application/zip"},
};

constexpr double MSecsPerDay = 86400000.0;
// Days from 1899-12-30 (day 0 of the date-time value) to 1970-01-01.
constexpr std::int64_t UnixDateDelta = 25569;

// Turns days since 1970-01-01 into a calendar date. The count is moved to start at 0000-03-01, so
// that a leap day is the last day of its year, and is split into eras of 400 years, or 146097
// days. For z = 0 the shifted count is 719468: era 4, day 135080 of the era, year 369 of the era
// and day 306 of a year that began in March, which comes out as 1970-01-01.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
    z += 719468;
    // Subtracting 146096 first makes the division round down for negative counts as well, which
    // keeps doe between 0 and 146096.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t yy = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // mp counts months from March as 0, so 10 and 11 are January and February; they belong to the
    // next calendar year, which is why y gains one below.
    const unsigned mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    y = static_cast<int>(yy + (m <= 2));
}

bool IsLeapYear(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must be 1 to 12, or the index leaves the table; callers check the month first.
    return m == 2 && IsLeapYear(y) ? 29 : days[m - 1];
}

// Date-time from milliseconds since 1970-01-01 00:00 (in whatever zone).
TDateTime FromUnixMilliseconds(std::int64_t ms) {
    std::int64_t days = ms / 86400000;
    std::int64_t rem = ms % 86400000;
    // The remainder of a negative number is negative, so a day is borrowed: -1 ms becomes day -1
    // with 86399999 ms, the last millisecond of 1969-12-31.
    if (rem < 0) {
        rem += 86400000;
        --days;
    }
    const double date = static_cast<double>(days + UnixDateDelta);
    const double time = static_cast<double>(rem) / MSecsPerDay;
    // Before day 0 the value counts the date down and the time of day up
    // from it, so the time is subtracted.
    return date >= 0 ? date + time : date - time;
}

int StrToIntDef(std::string_view text, int def) {
    int v;
    return TryStrToInt(text, v) ? v : def;
}

}  // namespace

// ---- comparisons -----------------------------------------------------------

bool SameText(std::string_view a, std::string_view b) {
    return platform::SameAsciiText(a, b);
}

bool StartsWithText(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && SameText(text.substr(0, prefix.size()), prefix);
}

bool TryStrToInt64(std::string_view text, std::int64_t& value) {
    std::size_t i = 0;
    bool negative = false;
    // The sign is consumed here, so a lone "+" or "-" leaves no digits and fails on the next line,
    // as empty text does.
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    if (i == text.size()) return false;
    // Accumulate negatively so that the most negative value fits.
    std::int64_t v = 0;
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') return false;
        const int digit = c - '0';
        // Tests whether v * 10 - digit would fall below the minimum before computing it, since
        // signed overflow is undefined.
        if (v < (min + digit) / 10) return false;
        v = v * 10 - digit;
    }
    if (!negative) {
        // The minimum has no positive counterpart, so "9223372036854775808" is refused while the
        // same digits after a "-" are accepted.
        if (v == min) return false;
        v = -v;
    }
    value = v;
    return true;
}

bool TryStrToInt(std::string_view text, int& value) {
    std::int64_t v;
    // The parsed number is narrowed only after both int limits are checked; on failure value keeps
    // what it held.
    if (!TryStrToInt64(text, v) || v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// ---- trimming and cutting --------------------------------------------------

std::string TrimmedCopy(std::string_view text, std::size_t start, std::size_t count) {
    // count shrinks along with each skipped blank, otherwise the range would slide to the right
    // and take in bytes beyond the end the caller asked for.
    while (start < text.size() && IsBlank(text[start])) {
        ++start;
        if (count > 0) --count;
    }
    if (start >= text.size()) return {};
    // A count reaching past the end is cut down here, which lets NormalizeHeaderLine pass the full
    // line length for "everything after the colon".
    count = std::min(count, text.size() - start);
    while (count > 0 && IsBlank(text[start + count - 1])) --count;
    return std::string(text.substr(start, count));
}

void TrimInPlace(std::string& s) {
    if (!s.empty() && (IsBlank(s.front()) || IsBlank(s.back()))) s = TrimmedCopy(s);
}

std::string Fetch(std::string& s, std::string_view separator, bool trim) {
    // An empty separator is treated as not found; the whole string then becomes the result and s
    // ends up empty.
    const std::size_t p = separator.empty() ? std::string::npos : s.find(separator);
    std::string result;
    if (p == std::string::npos) {
        result = std::move(s);
        s.clear();
    } else {
        result = s.substr(0, p);
        s.erase(0, p + separator.size());
        if (trim) TrimInPlace(s);
    }
    if (trim) TrimInPlace(result);
    return result;
}

std::string SplitItemFrom(std::string_view s, std::size_t& pos, char sep) {
    if (pos >= s.size()) {
        pos = s.size();
        return {};
    }
    std::size_t i = pos;
    bool quoted = false;
    // Separators inside double quotes do not end the item, and a backslash there hides the next
    // byte, so an escaped quote does not close the text. An unclosed quote makes the rest one
    // item.
    for (; i < s.size(); ++i) {
        const char c = s[i];
        if (quoted) {
            if (c == '\\')
                ++i;  // the next byte is ordinary
            else if (c == '"')
                quoted = false;
        } else if (c == '"') {
            quoted = true;
        } else if (c == sep) {
            break;
        }
    }
    if (i >= s.size()) {
        // No separator outside quotes: the rest is the last item.
        std::string result = TrimmedCopy(s, pos, s.size() - pos);
        pos = s.size();
        return result;
    }
    std::string result = TrimmedCopy(s, pos, i - pos);
    // Swallows repeated separators and blanks after the item, so they yield no empty items. A
    // separator at the very start still does: ",a" gives an empty item and then "a".
    std::size_t j = i + 1;
    while (j < s.size() && (IsBlank(s[j]) || s[j] == sep)) ++j;
    pos = j;
    return result;
}

std::string SplitItem(std::string& s, char sep) {
    std::size_t pos = 0;
    std::string result = SplitItemFrom(s, pos, sep);
    // Erasing moves the remaining bytes on each call; for long lists the cursor form avoids that.
    s.erase(0, pos);
    return result;
}

// ---- header lines and parameters -------------------------------------------

void NormalizeHeaderLine(std::string& line) {
    if (line.empty()) return;
    // A leading blank needs the text moved, so a trimmed copy is made; with trailing blanks alone,
    // shortening the string in place is enough.
    if (IsBlank(line.front())) {
        line = TrimmedCopy(line);
    } else if (IsBlank(line.back())) {
        std::size_t n = line.size();
        while (n > 0 && IsBlank(line[n - 1])) --n;
        line.resize(n);
    }
    const std::size_t colon = line.find(':');
    // Without a colon, or with nothing before it, there is no name to separate, and the line stays
    // merely trimmed.
    if (colon == std::string::npos || colon == 0) return;
    // Only the first colon divides, so "Host :  a:80" becomes "Host: a:80". An empty value still
    // gets the colon and one space.
    std::string rebuilt = TrimmedCopy(line, 0, colon);
    rebuilt += ": ";
    rebuilt += TrimmedCopy(line, colon + 1, line.size());
    line = std::move(rebuilt);
}

namespace {

std::size_t SkipBlanks(std::string_view s, std::size_t p) {
    while (p < s.size() && IsBlank(s[p])) ++p;
    return p;
}

// A quoted value starting after its opening quote at `p`; `p` ends after the
// closing quote. Backslash escapes are kept here and resolved by Unescaped.
std::string QuotedValueFrom(std::string_view s, std::size_t& p, bool& escaped) {
    const std::size_t start = p;
    while (p < s.size() && s[p] != '"') {
        if (s[p] == '\\') {
            escaped = true;
            ++p;
        }
        ++p;
    }
    // A backslash as the last byte moves p one past the end, so the end is clamped before the
    // length is computed.
    const std::size_t end = std::min(p, s.size());
    if (p < s.size()) ++p;  // closing quote
    // Blanks just inside the quotes are trimmed too, before any escape is resolved.
    return TrimmedCopy(s, start, end - start);
}

std::string Unescaped(const std::string& value) {
    std::string plain;
    plain.reserve(value.size());
    for (std::size_t k = 0; k < value.size(); ++k) {
        // The increment steps onto the escaped byte, which is then copied whatever it is, so two
        // backslashes give one. A backslash with nothing after it is dropped.
        if (value[k] == '\\' && ++k >= value.size()) break;
        plain += value[k];
    }
    return plain;
}

}  // namespace

// Reads one item at pos and moves pos to the start of the next. With a="x;y", b the first call
// gives the name "a" and the value "x;y", and the second an empty name and the value "b". A true
// result always means that pos moved forward, so loops over a list end; false means that only
// blanks or nothing remained.
bool NextParamFrom(std::string_view s, std::size_t& pos, std::string& name, std::string& value) {
    name.clear();
    value.clear();
    const std::size_t i = SkipBlanks(s, pos);
    if (i >= s.size()) {
        pos = s.size();
        return false;
    }
    std::size_t j = i;
    while (j < s.size() && s[j] != '"' && s[j] != ',' && s[j] != ';' && s[j] != '=') ++j;

    // Either "name=value" or a bare value; `p` is where the value scan starts.
    std::size_t p;
    bool haveValue = false;
    if (j < s.size() && s[j] == '=') {
        name = TrimmedCopy(s, i, j - i);
        p = j + 1;
    } else {
        value = TrimmedCopy(s, i, j - i);
        // With nothing before the stopping character the value is still open: it may be a quoted
        // text without a name, or an empty item such as the one in front of a leading comma.
        haveValue = j > i;
        p = haveValue ? j : i;
    }

    bool escaped = false;
    if (!haveValue) {
        p = SkipBlanks(s, p);
        if (p < s.size() && s[p] == '"') {
            ++p;
            value = QuotedValueFrom(s, p, escaped);
        } else {
            // Unquoted values run to the next comma or semicolon, so a further "=" stays in them:
            // a=b=c gives "b=c".
            const std::size_t start = p;
            while (p < s.size() && s[p] != ',' && s[p] != ';') ++p;
            value = TrimmedCopy(s, start, p - start);
        }
    }

    // The rest starts after the separator and its leading blanks.
    p = SkipBlanks(s, p);
    // At most one separator is consumed, so two in a row produce an item with empty name and
    // value.
    if (p < s.size() && (s[p] == ',' || s[p] == ';')) ++p;
    // QuotedValueFrom can leave p one past the end, hence the clamp before pos is stored.
    pos = SkipBlanks(s, std::min(p, s.size()));
    if (escaped) value = Unescaped(value);
    return true;
}

bool NextParam(std::string& s, std::string& name, std::string& value) {
    std::size_t pos = 0;
    const bool found = NextParamFrom(s, pos, name, value);
    s.erase(0, pos);
    // Leading blanks were already skipped by the cursor; this removes those at the end of the
    // remaining list.
    TrimInPlace(s);
    return found;
}

std::string GetParam(std::string_view list, std::string_view name) {
    std::size_t pos = 0;
    std::string n, v;
    while (pos < list.size()) {
        if (!NextParamFrom(list, pos, n, v)) break;
        // The first match wins. Bare values have an empty name, so asking for "" returns the first
        // of them, such as "text/html" from "text/html; charset=utf-8". An absent parameter and
        // one with an empty value both give an empty string.
        if (SameText(n, name)) return v;
    }
    return {};
}

void SetParam(std::string& list, std::string_view name, std::string_view value) {
    const std::string prefix = std::string(name) + "=";
    std::vector<std::string> parts;
    // Splitting on semicolons with the quote-aware cursor keeps a quoted ";" inside its part.
    for (std::size_t pos = 0; pos < list.size();) parts.push_back(SplitItemFrom(list, pos, ';'));
    bool replaced = false;
    for (auto& part : parts) {
        // The name must be followed directly by "=" to match. Only the first match is replaced,
        // and it takes the spelling of name given here: "text/html; Charset=a" set with charset
        // and utf-8 becomes text/html; charset="utf-8".
        if (StartsWithText(part, prefix)) {
            part = prefix + QuoteString(value);
            replaced = true;
            break;
        }
    }
    if (!replaced) parts.push_back(prefix + QuoteString(value));
    list = JoinList(parts, "; ");
}

std::string JoinList(const std::vector<std::string>& lines, std::string_view separator) {
    std::string result;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // The separator goes between elements only, so an empty list gives an empty string and a
        // single line comes back unchanged.
        if (i > 0) result += separator;
        result += lines[i];
    }
    return result;
}

std::string QuoteString(std::string_view text) {
    std::string result;
    result.reserve(text.size() + 2);
    result += '"';
    for (char c : text) {
        // Quotes and backslashes get a backslash in front, which Unescaped takes away again when
        // the parameter is read.
        if (c == '"' || c == '\\') result += '\\';
        result += c;
    }
    result += '"';
    return result;
}

bool NeedsQuoting(std::string_view text) {
    // An empty value has to be quoted to be visible at all.
    if (text.empty()) return true;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        // These are characters that NextParamFrom would trim or take as delimiters in a bare
        // value. A backslash is not among them, because outside quotes it is read as an ordinary
        // byte.
        if ((u >= 0x01 && u <= 0x20) || c == '"' || c == ',' || c == ';' || c == '=') return true;
    }
    return false;
}

// ---- dates -----------------------------------------------------------------

std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    // The inverse of CivilFromDays: January and February count as the end of the previous year.
    // 1970-01-01 becomes year 1969, with era 4, year 369 of the era and day 306 of the year; 4 *
    // 146097 + 135080 - 719468 is 0.
    year -= month <= 2;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yoe = static_cast<unsigned>(year - era * 400);
    // (153 * mp + 2) / 5 gives the days before a month counted from March: 0, 31, 61, 92 and so
    // on.
    const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& result) {
    // The month is checked before DaysInMonth runs, because it indexes a table with it. A refused
    // date leaves result untouched.
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 || msec < 0 || msec > 999)
        return false;
    const double date = static_cast<double>(DaysFromCivil(year, month, day) + UnixDateDelta);
    // The time of day as a fraction of a day: 1970-01-01 12:00 gives 25569 + 0.5.
    const double time = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / MSecsPerDay;
    result = date >= 0 ? date + time : date - time;
    return true;
}

void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec,
                    int& dayOfWeek) {
    std::int64_t days = static_cast<std::int64_t>(std::trunc(value));
    // The size of the fraction is the time of day on both sides of day 0: -1.25 is day -1,
    // 1899-12-29, at 21600000 ms, or 06:00.
    std::int64_t ms = std::llround(std::fabs(value - static_cast<double>(days)) * MSecsPerDay);
    // Rounding to the nearest millisecond can yield a full day, which would decode as hour 24;
    // 1.999999999999 therefore becomes day 2 at 00:00.
    if (ms >= 86400000) {
        ms -= 86400000;
        days += value >= 0 ? 1 : -1;
    }
    CivilFromDays(days - UnixDateDelta, year, month, day);
    hour = static_cast<int>(ms / 3600000);
    minute = static_cast<int>(ms / 60000 % 60);
    second = static_cast<int>(ms / 1000 % 60);
    msec = static_cast<int>(ms % 1000);
    // Day 0 (1899-12-30) was a Saturday.
    dayOfWeek = static_cast<int>(((days % 7) + 7 + 6) % 7);
}

TDateTime Now() {
    return FromUnixMilliseconds(platform::LocalNowMilliseconds());
}

TDateTime NowGMT() {
    return FromUnixMilliseconds(platform::UtcNowMilliseconds());
}

std::string FormatHttpDate(bool convertFromLocal, TDateTime value) {
    // Written as a negated comparison so that NaN is refused along with 0, the "no date" value.
    if (!(value > 1.0)) return {};
    if (convertFromLocal) value = LocalToGMT(value);
    int y, m, d, h, mi, s, ms, dow;
    DecodeDateTime(value, y, m, d, h, mi, s, ms, dow);
    char buf[64];
    // Milliseconds are dropped, not rounded. 25569.5 gives "Thu, 01 Jan 1970 12:00:00 GMT".
    std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", DayNames[dow], d, MonthNames[m - 1], y, h, mi,
                  s);
    return buf;
}

// The cache belongs to the calling thread, so no lock is needed. The returned reference shows a
// new text once the same thread calls again in a later second; copy it to keep a value.
const std::string& HttpDateNow() {
    // The date has whole seconds, so the text stays right for the rest of
    // the second it was made in.
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string text;
    const std::int64_t now = platform::UtcNowMilliseconds();
    // Rounds down for times before 1970 too: -1 ms belongs to second -1, not to second 0.
    const std::int64_t nowSecond = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (nowSecond != second) {
        text = FormatHttpDate(false, FromUnixMilliseconds(nowSecond * 1000));
        second = nowSecond;
    }
    return text;
}

// Recognises the parts by token length and content instead of by position, which lets one loop
// read several layouts. In "Sun, 06 Nov 1994 08:49:37 GMT" the "06" gives the day, "Nov" the
// month, "1994" the year and the token with colons the time; "Sun," and "GMT" change nothing.
bool ParseHttpDate(std::string_view text, TDateTime& result) {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    double zone = 0;
    std::string rest(text);
    int looked = 0;
    while (!rest.empty()) {
        std::string token = Fetch(rest, " ", true);
        if (token.empty()) continue;
        // Limits the work on long input: at most 31 tokens are examined, and what was found by
        // then is judged below.
        if (++looked > 31) break;
        int n = -1;
        // Tokens that do not start with a digit, or hold anything besides digits, keep n at -1 and
        // so cannot pass for a day or year.
        if (token[0] >= '0' && token[0] <= '9') n = StrToIntDef(token, -1);
        const std::size_t len = token.size();
        if (len <= 2) {
            if (day == 0 && n > 0) day = n;
        } else if (len == 3) {
            // A weekday such as "Sun" is tried as a month as well, but yields 0, so the search
            // goes on with the next token.
            if (month == 0 && n < 0) month = MonthIndex(token);
        } else if (len == 4) {
            if (year == 0 && n >= 1900 && n <= 2200) year = n;
        } else if (len == 5) {
            if ((token[0] == '+' || token[0] == '-') && token[1] >= '0' && token[1] <= '2') {
                const int zh = StrToIntDef(token.substr(1, 2), -1);
                const int zm = StrToIntDef(token.substr(3, 2), -1);
                if (zh >= 0 && zm >= 0) {
                    zone = zh / 24.0 + zm / 1440.0;
                    // The offset is stored as what must be added to reach GMT: "+0130" is 0.0625
                    // of a day ahead, so zone becomes -0.0625.
                    if (token[0] == '+') zone = -zone;
                }
            }
        } else if (token.find(':') != std::string::npos) {
            std::string t = token;
            // Each Fetch takes the part before the next colon; a missing or unreadable part counts
            // as 0.
            hour = StrToIntDef(Fetch(t, ":", true), 0);
            minute = StrToIntDef(Fetch(t, ":", true), 0);
            second = StrToIntDef(Fetch(t, ":", true), 0);
        } else if (token.find('-') != std::string::npos && day == 0) {
            std::string t = token;
            day = StrToIntDef(Fetch(t, "-", false), 0);
            month = MonthIndex(Fetch(t, "-", false));
            if (month != 0) {
                const int y = StrToIntDef(t, -1);
                year = y;
                // Two-digit years from 0 to 50 fall in 2000 to 2050, and 51 to 99 in 1951 to 1999.
                if (y >= 0 && y <= 50)
                    year = y + 2000;
                else if (y > 50)
                    year = y + 1900;
            }
        }
    }
    // Parts that were never found are still 0 and fail here, so a day, month and year are
    // required, while the time is optional.
    if (month < 1 || month > 12 || year < 1900 || year > 9999 || day < 1 || day > DaysInMonth(year, month))
        return false;
    TDateTime value;
    if (!TryEncodeDateTime(year, month, day, 0, 0, 0, 0, value)) return false;
    // A time out of range does not reject the date: it stays at midnight and the zone is not
    // applied. Adding is right because dates from 1900 on are positive.
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59)
        value += ((hour * 60.0 + minute) * 60.0 + second) / 86400.0 + zone;
    result = value;
    return true;
}

double ZoneBias() {
    return platform::ZoneBiasMinutes() / 1440.0;
}

TDateTime LocalToGMT(TDateTime value) {
    // 0 means "no date" and must survive the conversion. A bias of -60 minutes turns 12:00 local
    // time into 11:00 GMT.
    return value == 0 ? 0 : value + ZoneBias();
}

TDateTime GMTToLocal(TDateTime value) {
    return value == 0 ? 0 : value - ZoneBias();
}

TDateTime FileTimeToDateTime(const platform::FileTime& fileTime) {
    // The range a Windows system time can hold: 1601 to 30827.
    constexpr std::int64_t MinSeconds = -11644473600LL;  // 1601-01-01
    constexpr std::int64_t MaxSeconds = 910692730085LL;  // 30828-09-14
    // Checked before the multiplication by 1000 below, which therefore cannot overflow. Anything
    // outside the range becomes 0, the "no date" value.
    if (fileTime.Seconds < MinSeconds || fileTime.Seconds >= MaxSeconds || fileTime.Nanoseconds < 0 ||
        fileTime.Nanoseconds > 999999999)
        return 0;
    return FromUnixMilliseconds(fileTime.Seconds * 1000 + fileTime.Nanoseconds / 1000000);
}

TDateTime FileDateGMT(const std::string& path) {
    const auto info = platform::FindFile(path);
    // A file that is not found gives the same 0 as a time out of range.
    if (!info) return 0;
    return FileTimeToDateTime(info->LastWrite);
}

int MonthIndex(std::string_view text) {
    // Only the three-letter names match, in either case. The result counts from 1, leaving 0 for
    // "no month".
    for (std::size_t i = 0; i < MonthNames.size(); ++i)
        if (SameText(text, MonthNames[i])) return static_cast<int>(i) + 1;
    return 0;
}

// ---- URLs ------------------------------------------------------------------

void UrlDecode(std::string& s) {
    // Without a "%" nothing is touched, not even raw bytes that form valid UTF-8.
    if (s.find('%') == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    bool high = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%') {
            int value = -1;
            std::size_t used = 0;
            const std::size_t after = s.size() - i - 1;  // bytes after the "%"
            if (after >= 2) {
                const int a = platform::HexDigitValue(s[i + 1]);
                const int b = platform::HexDigitValue(s[i + 2]);
                if (a >= 0 && b >= 0) {
                    value = a * 16 + b;
                    used = 2;
                }
            } else if (after == 1) {
                // at the very end of the text one digit is enough
                value = platform::HexDigitValue(s[i + 1]);
                // used matters only when the digit was valid: "a%4" ends in the byte 4, while
                // "a%z" keeps its "%" and "z".
                used = 1;
            }
            if (value >= 0) {
                out += static_cast<char>(value);
                if (value > 128) high = true;
                i += used;
                continue;
            }
        }
        out += s[i];
    }
    if (high && IsUtf8(out))
        s = platform::Utf8ToAnsi(out, '@');
    else
        s = std::move(out);
}

bool IsUtf8(std::string_view s) {
    const std::size_t zero = s.find('\0');
    if (zero != std::string_view::npos) s = s.substr(0, zero);
    // Stays false for pure ASCII, so a true result means that there is something to convert. The
    // scan covers only the bytes before the first zero byte.
    bool multibyte = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t follow;
        if (c < 0x80)
            follow = 0;
        else if (c >= 0xC0 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else
            return false;  // continuation byte in lead position, or 0xF0 and up
        for (std::size_t k = 1; k <= follow; ++k) {
            // An incomplete sequence at the end fails the whole text, even if everything before it
            // was valid.
            if (i + k >= s.size()) return false;
            const unsigned char f = static_cast<unsigned char>(s[i + k]);
            if (f < 0x80 || f > 0xBF) return false;
        }
        if (follow > 0) multibyte = true;
        i += follow + 1;
    }
    return multibyte;
}

std::string DecodeQueryValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = value[i];
        // Tested on the raw input, so an encoded plus, "%2B", comes out as "+" and not as a space.
        if (c == '+') {
            result += ' ';
        } else if (c == '%') {
            // A "%" too near the end to carry two digits cuts the value off.
            if (i + 2 >= n) break;
            const int high = platform::HexDigitValue(value[i + 1]);
            const int low = platform::HexDigitValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                // The two characters after the "%" are not skipped and go through the loop
                // themselves: "%+1" becomes a "%", a space and "1".
                result += '%';
            }
        } else {
            result += c;
        }
    }
    return result;
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char)) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // keep and the two table lookups need the byte as 0 to 255; a negative char would index
        // outside Hex.
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}

// ---- media types -----------------------------------------------------------

std::string MimeTypeOf(std::string_view fileName) {
    // The extension starts at the last dot of the last path component.
    const std::size_t slash = fileName.find_last_of(platform::PathSeparators);
    const std::size_t dot = fileName.rfind('.');
    // A dot in a folder name does not count: "a.b/readme" has no extension. For "x.tar.gz" only
    // ".gz" is looked up, which the table does not hold.
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view ext = fileName.substr(dot);
        for (const auto& entry : MimeTable)
            if (SameText(ext, entry.extension)) return entry.type;
    }
    // Bytes of no known kind: a browser neither renders nor runs them.
    return UnknownMimeType;
}

std::string TargetPath(std::string_view target) {
    std::string_view rest = target;
    const std::size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    // Absolute form: the path begins at the first "/" after the authority.
    const std::size_t scheme = rest.find("://");
    // Applies only when no slash comes before "://", so a path that merely contains a URL is kept
    // whole.
    if (scheme != std::string_view::npos && rest.find('/') > scheme) {
        rest = rest.substr(scheme + 3);
        const std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest.empty() ? std::string("/") : std::string(rest);
}

std::string HtmlEscape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Each input byte is replaced once and the output is not scanned again, so "<" gives
        // "&lt;" and its "&" is not escaped a second time. Both kinds of quote are covered, so the
        // text also fits inside a quoted attribute value.
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}
