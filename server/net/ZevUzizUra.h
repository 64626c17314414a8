#pragma once
// Byte-string, date and URL utilities of the HTTP engine.
//
// Text is kept as byte strings in the system ANSI code page. "Blank" is any
// byte from 0x00 to 0x20. Case-insensitive comparisons fold ASCII letters only.
//
// The engine's classes live beside this unit: HeaderList.h (THeaderList and
// cookies), HttpRequest.h (THttpRequest), SynHttpServer.h (TSynHttpServer).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/FileInfo.h"
#include "server/net/udebug.h"

// Days since 1899-12-30 00:00, the time of day as the fraction; 0 = no date.
using TDateTime = double;

// ---- comparisons -----------------------------------------------------------
inline bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 0x20;
}
// Equal length and equal apart from ASCII case.
bool SameText(std::string_view a, std::string_view b);
// The first prefix.size() bytes of text equal prefix apart from ASCII case.
bool StartsWithText(std::string_view text, std::string_view prefix);

// ---- trimming and cutting --------------------------------------------------
std::string TrimmedCopy(std::string_view text, std::size_t start, std::size_t count);
inline std::string TrimmedCopy(std::string_view text) {
    return TrimmedCopy(text, 0, text.size());
}
void TrimInPlace(std::string& s);
// The part before the first separator; `s` keeps what follows it.
std::string Fetch(std::string& s, std::string_view separator, bool trim);
// The next item of a list separated by `sep`; double quotes protect separators.
std::string SplitItem(std::string& s, char sep);
// The same as a cursor: cuts the next item of `s` at `pos` and moves `pos`
// past it (to s.size() when the list is done). Long lists cost linear time.
std::string SplitItemFrom(std::string_view s, std::size_t& pos, char sep);

// ---- header lines and parameters -------------------------------------------
// Rewrites "Name :  value " as "Name: value"; lines without a usable colon are
// only trimmed.
void NormalizeHeaderLine(std::string& line);
// Cuts the next parameter (name=value, value plain or quoted) off `s`.
bool NextParam(std::string& s, std::string& name, std::string& value);
// The same as a cursor over `s`, starting at `pos`.
bool NextParamFrom(std::string_view s, std::size_t& pos, std::string& name, std::string& value);
std::string GetParam(std::string_view list, std::string_view name);
void SetParam(std::string& list, std::string_view name, std::string_view value);
std::string JoinList(const std::vector<std::string>& lines, std::string_view separator);
std::string QuoteString(std::string_view text);
bool NeedsQuoting(std::string_view text);

// ---- dates -----------------------------------------------------------------
// Days from 1970-01-01 to a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day);
// Builds a date-time; false when the date is not a real calendar date.
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec, TDateTime& result);
// Splits a date-time into its calendar fields; `dayOfWeek` 0 = Sunday.
void DecodeDateTime(TDateTime value, int& year, int& month, int& day, int& hour, int& minute, int& second, int& msec,
                    int& dayOfWeek);
// The current local time.
TDateTime Now();
// The current time in UTC, read straight from the clock (no zone look-up).
TDateTime NowGMT();

// Empty for values not above 1.0, else e.g. "Tue, 31 Jan 2012 06:34:51 GMT".
std::string FormatHttpDate(bool convertFromLocal, TDateTime value);
// The clock's UTC time as FormatHttpDate writes it; each thread formats it
// once per second of the clock.
const std::string& HttpDateNow();
bool ParseHttpDate(std::string_view text, TDateTime& result);
// Current zone bias in days (GMT = local + bias).
double ZoneBias();
TDateTime LocalToGMT(TDateTime value);
TDateTime GMTToLocal(TDateTime value);
TDateTime FileTimeToDateTime(const platform::FileTime& fileTime);
// Last-write time of a file or directory in GMT, 0 when nothing is found.
TDateTime FileDateGMT(const std::string& path);
// 1..12 for "Jan".."Dec" (any case), else 0.
int MonthIndex(std::string_view text);

// ---- URLs ------------------------------------------------------------------
// Percent-decodes in place; valid UTF-8 results are converted to the ANSI
// code page.
void UrlDecode(std::string& s);
bool IsUtf8(std::string_view s);
// The path part of a request target: scheme, user, host, port, query and
// fragment removed; "/" when nothing is left.
std::string TargetPath(std::string_view target);
// Replaces the characters that HTML gives a meaning (& < > " ').
std::string HtmlEscape(std::string_view text);
// Decodes a query or form value: every "+" becomes a space, then every "%"
// followed by two hexadecimal digits (either case) becomes the byte they name.
// A "%" not followed by two hexadecimal digits stays, except that a "%" in the
// last or second-to-last position ends the value there. No code page
// conversion is made: the bytes are returned as they were sent.
std::string DecodeQueryValue(std::string_view value);
// Every byte for which `keep` is false becomes "%" and two upper-case
// hexadecimal digits.
std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char));

// ---- media types -----------------------------------------------------------
// The type of a file of unknown kind.
inline constexpr const char* UnknownMimeType = "application/octet-stream";
// The Content-Type of a file by its extension (ASCII case ignored; the last
// component of a path with the host's separators counts), UnknownMimeType
// when the extension is not a common one.
std::string MimeTypeOf(std::string_view fileName);

// ---- small number helpers shared by the engine -----------------------------
// Whole text as a decimal integer with an optional sign; false otherwise.
bool TryStrToInt64(std::string_view text, std::int64_t& value);
bool TryStrToInt(std::string_view text, int& value);
