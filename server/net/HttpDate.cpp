#include "server/net/HttpDate.h"

#include <array>
#include <cstdio>
#include <limits>

#include "platform/FileInfo.h"
#include "server/net/TextHelpers.h"

namespace {

const std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

int StrToIntDef(std::string_view text, int def) {
    int v;
    return TryStrToInt(text, v) ? v : def;
}

// What the tokens of a date have given so far; 0 where nothing has.
struct DateFields {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0;
    double Zone = 0;  // days to add for GMT
};

// "+hhmm" or "-hhmm".
void ReadZone(const std::string& token, DateFields& fields) {
    if ((token[0] != '+' && token[0] != '-') || token[1] < '0' || token[1] > '2') return;
    const int zh = StrToIntDef(token.substr(1, 2), -1);
    const int zm = StrToIntDef(token.substr(3, 2), -1);
    if (zh < 0 || zm < 0) return;
    fields.Zone = zh / 24.0 + zm / 1440.0;
    if (token[0] == '+') fields.Zone = -fields.Zone;
}

// "hh:mm:ss"; a missing or broken part reads as 0.
void ReadTime(std::string token, DateFields& fields) {
    fields.Hour = StrToIntDef(Fetch(token, ":", true), 0);
    fields.Minute = StrToIntDef(Fetch(token, ":", true), 0);
    fields.Second = StrToIntDef(Fetch(token, ":", true), 0);
}

// "dd-Mon-yy" of the old cookie and RFC 850 forms; years up to 50 are in the
// 2000s.
void ReadDashedDate(std::string token, DateFields& fields) {
    fields.Day = StrToIntDef(Fetch(token, "-", false), 0);
    fields.Month = MonthIndex(Fetch(token, "-", false));
    if (fields.Month == 0) return;
    const int y = StrToIntDef(token, -1);
    fields.Year = y;
    if (y >= 0 && y <= 50)
        fields.Year = y + 2000;
    else if (y > 50)
        fields.Year = y + 1900;
}

// A token tells what it is by its length and its characters; the first of
// each kind counts.
void ReadToken(const std::string& token, DateFields& fields) {
    int n = -1;
    if (token[0] >= '0' && token[0] <= '9') n = StrToIntDef(token, -1);
    const std::size_t len = token.size();
    if (len <= 2) {
        if (fields.Day == 0 && n > 0) fields.Day = n;
    } else if (len == 3) {
        if (fields.Month == 0 && n < 0) fields.Month = MonthIndex(token);
    } else if (len == 4) {
        if (fields.Year == 0 && n >= 1900 && n <= 2200) fields.Year = n;
    } else if (len == 5) {
        ReadZone(token, fields);
    } else if (token.find(':') != std::string::npos) {
        ReadTime(token, fields);
    } else if (token.find('-') != std::string::npos && fields.Day == 0) {
        ReadDashedDate(token, fields);
    }
}

}  // namespace

std::string FormatHttpDate(bool convertFromLocal, TDateTime value) {
    if (!(value > 1.0)) return {};
    if (convertFromLocal) value = LocalToGMT(value);
    int y, m, d, h, mi, s, ms, dow;
    DecodeDateTime(value, y, m, d, h, mi, s, ms, dow);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", DayNames[dow], d, MonthNames[m - 1], y, h, mi,
                  s);
    return buf;
}

const std::string& HttpDateNow() {
    // The date has whole seconds, so the text stays right for the rest of
    // the second it was made in.
    thread_local std::int64_t second = std::numeric_limits<std::int64_t>::min();
    thread_local std::string text;
    const std::int64_t now = platform::UtcNowMilliseconds();
    const std::int64_t nowSecond = now >= 0 ? now / 1000 : (now - 999) / 1000;
    if (nowSecond != second) {
        text = FormatHttpDate(false, UnixMillisecondsToDateTime(nowSecond * 1000));
        second = nowSecond;
    }
    return text;
}

bool ParseHttpDate(std::string_view text, TDateTime& result) {
    DateFields fields;
    std::string rest(text);
    int looked = 0;
    while (!rest.empty()) {
        const std::string token = Fetch(rest, " ", true);
        if (token.empty()) continue;
        if (++looked > 31) break;
        ReadToken(token, fields);
    }
    // The calendar check refuses impossible months and days.
    TDateTime value;
    if (fields.Year < 1900 || !TryEncodeDateTime(fields.Year, fields.Month, fields.Day, 0, 0, 0, 0, value))
        return false;
    const int hour = fields.Hour, minute = fields.Minute, second = fields.Second;
    if (hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59)
        value += ((hour * 60.0 + minute) * 60.0 + second) / 86400.0 + fields.Zone;
    result = value;
    return true;
}

int MonthIndex(std::string_view text) {
    for (std::size_t i = 0; i < MonthNames.size(); ++i)
        if (SameText(text, MonthNames[i])) return static_cast<int>(i) + 1;
    return 0;
}
