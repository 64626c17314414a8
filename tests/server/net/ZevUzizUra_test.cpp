// Text utilities of the HTTP engine: cutting, parameters, dates, URLs, in the
// system's own time zone and code page (ZevUzizUra_posix_test chooses others).

#include "server/net/ZevUzizUra.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <thread>

#include "platform/CodePage.h"
#include "tests/support/TempFolder.h"

namespace {

// Checks the text helpers of the HTTP engine, mostly with tables of input and expected output:
// list cutting, header parameters, HTTP dates, percent-decoding and MIME types. SplitItem, Fetch
// and NextParam take their result off the front of the string they are given, so the tests call
// them repeatedly on one string and also check what is left. The date tests work on day counts
// built by Encode. Where the result depends on the machine's zone, clock or code page, the
// expectation is computed through the C library or platform::Utf8ToAnsi instead of being written
// out.
struct ItemCase {
    std::string input;
    char sep;
    std::vector<std::string> items;
};

// A run of separators after an item goes with that item, so "a,,,b" gives two items, while a
// separator at the very start still yields an empty one. Quotes and escapes stay in the item.
TEST(SplitItem, CutsListsHonouringQuotes) {
    const ItemCase cases[] = {
        {R"(a, "b,c" , d)", ',', {"a", R"("b,c")", "d"}},
        {R"(x="1&y=2)", '&', {R"(x="1&y=2)"}},  // unclosed quote runs to the end
        {"a,,,b", ',', {"a", "b"}},
        {"x=1&y=2", '&', {"x=1", "y=2"}},
        {R"("a\",b",c)", ',', {R"("a\",b")", "c"}},  // escaped quote inside
        {"  single  ", ',', {"single"}},
        {",a", ',', {"", "a"}},
    };
    for (const auto& c : cases) {
        // SplitItem shortens its argument, so each case cuts a copy and c.input stays whole for
        // the failure message. The loop ends only once the copy is empty, so every call has to
        // consume something.
        std::string s = c.input;
        std::vector<std::string> got;
        while (!s.empty()) got.push_back(SplitItem(s, c.sep));
        EXPECT_EQ(got, c.items) << c.input;
    }
}

TEST(Fetch, CutsAtSeparator) {
    std::string s = " a : b : c ";
    // With true, both the piece and the remainder come back trimmed: " a : b : c " gives "a" and
    // leaves "b : c" without its leading space.
    EXPECT_EQ(Fetch(s, ":", true), "a");
    EXPECT_EQ(s, "b : c");
    s = "ab--cd";
    EXPECT_EQ(Fetch(s, "--", false), "ab");
    EXPECT_EQ(s, "cd");
    // Without a separator the whole text is the piece and the string ends up empty, so a caller
    // can loop until nothing is left.
    EXPECT_EQ(Fetch(s, "--", false), "cd");
    EXPECT_EQ(s, "");
}

TEST(TrimmedCopy, TrimsTheRange) {
    // The 100 lies far past this 8-character text, so the range has to be held to the string's
    // end.
    EXPECT_EQ(TrimmedCopy("  ab c \t", 0, 100), "ab c");
    EXPECT_EQ(TrimmedCopy("x  ab  y", 1, 6), "ab");
    EXPECT_EQ(TrimmedCopy("   ", 0, 3), "");
    // Control bytes such as 0x01 and 0x1F are trimmed like spaces, leaving one of the five bytes.
    std::string s = std::string("\x01 z \x1f", 5);
    TrimInPlace(s);
    EXPECT_EQ(s, "z");
}

// Only the first colon separates name from value; both sides are trimmed and joined with ": ", so
// an empty value leaves a trailing space. A line that starts with a colon, or has none, is not
// split.
TEST(NormalizeHeaderLine, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"Content-length:123", "Content-length: 123"},
        {"Host :  a ", "Host: a"},
        {":abc", ":abc"},
        {"  X-A:1  ", "X-A: 1"},
        {"Name:", "Name: "},
        {"Content-Type: a: b", "Content-Type: a: b"},
        {"no colon  ", "no colon"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        NormalizeHeaderLine(s);
        EXPECT_EQ(s, out) << in;
    }
}

TEST(Params, NextParamWalksAList) {
    // The list mixes ";" and ",", and both end a parameter. The quoted filename carries an escaped
    // quote, which must neither end the value nor keep its backslash.
    std::string s = R"(form-data; name="field"; filename="a\"b.txt", x = y)";
    std::string n, v;
    ASSERT_TRUE(NextParam(s, n, v));
    // A piece without "=" has no name: its text arrives as the value.
    EXPECT_EQ(n, "");
    EXPECT_EQ(v, "form-data");
    ASSERT_TRUE(NextParam(s, n, v));
    EXPECT_EQ(n, "name");
    EXPECT_EQ(v, "field");
    ASSERT_TRUE(NextParam(s, n, v));
    EXPECT_EQ(n, "filename");
    EXPECT_EQ(v, "a\"b.txt");
    ASSERT_TRUE(NextParam(s, n, v));
    EXPECT_EQ(n, "x");
    EXPECT_EQ(v, "y");
    EXPECT_FALSE(NextParam(s, n, v));
    EXPECT_TRUE(s.empty());
}

TEST(Params, GetParam) {
    const std::string list = R"(form-data; name="f"; filename="C:\\dir\"x.bin")";
    // The name matches in any case. One level of escaping is undone: the raw list holds two
    // backslashes after "C:" and the result holds one.
    EXPECT_EQ(GetParam(list, "FILENAME"), R"(C:\dir"x.bin)");
    EXPECT_EQ(GetParam(list, "name"), "f");
    EXPECT_EQ(GetParam(list, "missing"), "");
    // A quote that is never closed runs to the end of the list.
    EXPECT_EQ(GetParam(R"(a="unclosed)", "a"), "unclosed");
}

TEST(Params, SetParam) {
    std::string v = "multipart/form-data; boundary=abc; charset=x";
    // The value is replaced where it stands, so the parameters around it keep their order, and it
    // is written in quotes even when it needs none.
    SetParam(v, "boundary", "y");
    EXPECT_EQ(v, R"(multipart/form-data; boundary="y"; charset=x)");
    v = "multipart/mixed";
    SetParam(v, "boundary", "y");
    EXPECT_EQ(v, R"(multipart/mixed; boundary="y")");
    v = "a; BOUNDARY=1; boundary=2";
    SetParam(v, "boundary", R"(q"\)");
    EXPECT_EQ(v, R"(a; boundary="q\"\\"; boundary=2)");
}

TEST(Quoting, QuoteAndNeedsQuoting) {
    EXPECT_EQ(QuoteString(R"(a"b\c)"), R"("a\"b\\c")");
    // An empty value has to be quoted, as otherwise nothing would stand after the "=".
    EXPECT_TRUE(NeedsQuoting(""));
    EXPECT_TRUE(NeedsQuoting("a b"));
    EXPECT_TRUE(NeedsQuoting("a=b"));
    EXPECT_TRUE(NeedsQuoting("a;b"));
    EXPECT_TRUE(NeedsQuoting("a,b"));
    EXPECT_TRUE(NeedsQuoting("a\"b"));
    EXPECT_FALSE(NeedsQuoting("abc/123"));
    EXPECT_EQ(JoinList({}, "; "), "");
    EXPECT_EQ(JoinList({"a", "b", "c"}, "; "), "a; b; c");
}

// Gives the day count for a date, with zero milliseconds. It uses EXPECT because gtest's ASSERT
// macros return without a value and so cannot be used in a function that returns one.
TDateTime Encode(int y, int mo, int d, int h, int mi, int s) {
    TDateTime v = 0;
    EXPECT_TRUE(TryEncodeDateTime(y, mo, d, h, mi, s, 0, v));
    return v;
}

TEST(HttpDate, Format) {
    // The whole part counts days and the fraction is the time of day: 2.5 is noon on 1 January
    // 1900, which is day 2. The smaller values 1.0 and 0.5 give no text.
    EXPECT_EQ(FormatHttpDate(false, 1.0), "");
    EXPECT_EQ(FormatHttpDate(false, 0.5), "");
    EXPECT_EQ(FormatHttpDate(false, 2.5), "Mon, 01 Jan 1900 12:00:00 GMT");
    EXPECT_EQ(FormatHttpDate(false, Encode(2012, 1, 31, 6, 34, 51)), "Tue, 31 Jan 2012 06:34:51 GMT");
    // Milliseconds are dropped, not rounded.
    EXPECT_EQ(FormatHttpDate(false, Encode(2012, 1, 31, 6, 34, 51) + 999.0 / 86400000.0),
              "Tue, 31 Jan 2012 06:34:51 GMT");
    EXPECT_EQ(FormatHttpDate(false, Encode(2000, 2, 29, 23, 59, 59)), "Tue, 29 Feb 2000 23:59:59 GMT");
}

TEST(HttpDate, NowFollowsTheClockFromSecondToSecond) {
    // The text made once a second must still change with the second.
    const std::string first = FormatHttpDate(false, NowGMT());
    bool moved = false;
    // At most 300 rounds with 10 ms pauses, so at least 3 seconds pass before the test gives up
    // waiting for a new second.
    for (int i = 0; i < 300 && !moved; ++i) {
        // The second may turn between two calls, so HttpDateNow is read between two freshly made
        // texts and has to equal one of them.
        const std::string before = FormatHttpDate(false, NowGMT());
        const std::string now = HttpDateNow();
        const std::string after = FormatHttpDate(false, NowGMT());
        ASSERT_TRUE(now == before || now == after) << now << " between " << before << " and " << after;
        // Both sources must have left the first second; the fresh text alone would show only that
        // the clock runs.
        moved = before != first && now != first;
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(moved);
}

TEST(HttpDate, ParseThreeFormsAndZones) {
    const TDateTime expected = Encode(1994, 11, 6, 8, 49, 37);
    // The three date forms of HTTP, and a fourth without weekday or zone and with a lower-case
    // month; all name the same instant.
    const char* forms[] = {"Sun, 06 Nov 1994 08:49:37 GMT", "Sunday, 06-Nov-94 08:49:37 GMT",
                           "Sun Nov  6 08:49:37 1994", "06 nov 1994 08:49:37"};
    for (const char* f : forms) {
        TDateTime v = 0;
        ASSERT_TRUE(ParseHttpDate(f, v)) << f;
        // A tolerance of 1e-9 days is below a tenth of a millisecond.
        EXPECT_NEAR(v, expected, 1e-9) << f;
    }
    TDateTime v = 0;
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 08:49:37 +0800", v));
    // +0800 is eight hours ahead of GMT, so the offset is subtracted: 08:49:37 becomes 00:49:37
    // GMT. The -0130 below goes the other way, to 10:19:37.
    EXPECT_NEAR(v, expected - 8.0 / 24, 1e-9);
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 08:49:37 -0130", v));
    EXPECT_NEAR(v, expected + 1.5 / 24, 1e-9);
    // An impossible time keeps midnight and drops the zone.
    ASSERT_TRUE(ParseHttpDate("06 Nov 1994 25:00:00 +0800", v));
    // Had the zone still been applied, the result would be 16:00 on 5 November.
    EXPECT_NEAR(v, Encode(1994, 11, 6, 0, 0, 0), 1e-9);
    // Two-digit years: up to 50 in the 2000s.
    ASSERT_TRUE(ParseHttpDate("Friday, 01-Jan-10 00:00:00 GMT", v));
    EXPECT_NEAR(v, Encode(2010, 1, 1, 0, 0, 0), 1e-9);
    // A leap day.
    ASSERT_TRUE(ParseHttpDate("Tue, 29 Feb 2000 12:00:00 GMT", v));
}

TEST(HttpDate, ParseFailures) {
    // Refused are days the month does not have (1900 was no leap year), day zero, a missing day, a
    // year before 1900, an unknown month and text that is no date at all.
    const char* bad[] = {"31 Feb 2012",          "06 Nov 1899",          "",           "garbage", "Nov 1994",
                         "29 Feb 1900 10:00:00", "06 Foo 1994 08:49:37", "00 Nov 1994"};
    for (const char* b : bad) {
        TDateTime v = 0;
        EXPECT_FALSE(ParseHttpDate(b, v)) << b;
    }
}

TEST(HttpDate, RoundTripAndMonthIndex) {
    // The middle date is one second past the largest signed 32-bit Unix time, so a narrowed count
    // would show here.
    for (TDateTime d : {Encode(1970, 1, 1, 0, 0, 0), Encode(2038, 1, 19, 3, 14, 8), Encode(2099, 12, 31, 23, 59, 59)}) {
        TDateTime back = 0;
        ASSERT_TRUE(ParseHttpDate(FormatHttpDate(false, d), back));
        EXPECT_NEAR(back, d, 1e-9);
    }
    EXPECT_EQ(MonthIndex("jan"), 1);
    EXPECT_EQ(MonthIndex("DEC"), 12);
    // 0 means "no month". The name must be exactly three letters, so "June" fails although "Jun"
    // would begin it.
    EXPECT_EQ(MonthIndex("Sun"), 0);
    EXPECT_EQ(MonthIndex("June"), 0);
}

// The local time of the C library, apart from the engine's own zone look-up:
// minutes east of UTC at `when`.
std::int64_t LocalOffsetMinutes(std::time_t when) {
    // localtime and gmtime may return the same static buffer, so each result is copied before the
    // next call.
    const std::tm local = *std::localtime(&when);
    const std::tm utc = *std::gmtime(&when);
    const auto minutes = [](const std::tm& t) {
        // Counting through the day number keeps the difference right when the two dates differ:
        // 07:00 on 1 January against 23:00 on 31 December gives 480 minutes.
        return (DaysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
                    24 +
                t.tm_hour) *
                   60 +
               t.tm_min;
    };
    return minutes(local) - minutes(utc);
}

TEST(HttpDate, ZoneBiasIsTheSystemZone) {
    const double bias = ZoneBias();
    // The bias is in days and is what must be added to local time to reach GMT, hence the opposite
    // sign: a zone at UTC+8 has -480 minutes.
    EXPECT_NEAR(bias * 1440, -static_cast<double>(LocalOffsetMinutes(std::time(nullptr))), 1e-6);
    EXPECT_NEAR(std::fmod(bias * 1440, 15.0), 0.0, 1e-6);  // zones are whole quarter hours
    EXPECT_NEAR(LocalToGMT(100.5), 100.5 + bias, 1e-12);
    EXPECT_NEAR(GMTToLocal(LocalToGMT(100.5)), 100.5, 1e-12);
    // Zero is the "no date" value, as FileDateGMT returns for a missing file, so it must not be
    // shifted into a real time.
    EXPECT_EQ(LocalToGMT(0), 0);
    EXPECT_EQ(GMTToLocal(0), 0);
    // Now() is local time: converted to GMT it is the UTC clock.
    const double utcDays = 25569.0 + static_cast<double>(std::time(nullptr)) / 86400.0;
    // 25569 is the day count of 1 January 1970. Five seconds are allowed for the time between the
    // two clock readings.
    EXPECT_NEAR(LocalToGMT(Now()), utcDays, 5.0 / 86400);
    EXPECT_NEAR(NowGMT(), utcDays, 5.0 / 86400);
}

TEST(FileDates, FileDateGMTFromTheFileSystem) {
    namespace fs = std::filesystem;
    testsupport::TempFolder tmp("vireon-date");
    const std::string file = tmp.Write("f.txt", "x");
    const auto when = std::chrono::sys_seconds(std::chrono::seconds(784111777));  // 1994-11-06 08:49:37 UTC
    // The file clock may have an epoch of its own, so the Unix time is converted before it is
    // stored.
    fs::last_write_time(file, std::chrono::file_clock::from_sys(when));
    EXPECT_EQ(FormatHttpDate(false, FileDateGMT(file)), "Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_GT(FileDateGMT(tmp.Path()), 1.0);  // folders count too
    EXPECT_EQ(FileDateGMT(tmp / "missing"), 0);

    // The argument is seconds and nanoseconds since 1970, so this is half a second after day
    // 25569.
    EXPECT_NEAR(FileTimeToDateTime({0, 500000000}), 25569.0 + 0.5 / 86400, 1e-9);
    // Twenty billion seconds before 1970 falls in the 14th century; such a time gives 0, not a
    // negative day count.
    EXPECT_EQ(FileTimeToDateTime({-20000000000LL, 0}), 0);  // before 1601
}

// A lone hex digit at the very end still counts, so "%4" gives byte 4, but "%4z" stays as it is.
// The converted results are computed with Utf8ToAnsi because they depend on the code page.
TEST(UrlDecode, Table) {
    const std::pair<std::string, std::string> cases[] = {
        {"%41%42%zz%", "AB%zz%"},
        {"/a+b%20c", "/a+b c"},
        {"%4", std::string("\x04", 1)},
        {"%4z", "%4z"},
        {"100%", "100%"},
        {"%FF%FE", "\xFF\xFE"},  // not UTF-8: raw bytes stay
        {"%E4%B8%AD.txt",
         platform::Utf8ToAnsi("\xE4\xB8\xAD.txt", '@')},  // UTF-8 into the code page, "@" for what it lacks
        {"caf%C3%A9", platform::Utf8ToAnsi("caf\xC3\xA9")},
        {"plain", "plain"},
        {"%F0%9F%98%80", "\xF0\x9F\x98\x80"},  // four-byte forms are not taken as UTF-8
    };
    for (const auto& [in, out] : cases) {
        std::string s = in;
        UrlDecode(s);
        EXPECT_EQ(s, out) << in;
    }
}

// True needs at least one complete two- or three-byte sequence; plain ASCII, a stray continuation
// byte and a cut-off sequence all give false.
TEST(IsUtf8, Table) {
    EXPECT_TRUE(IsUtf8("\xC3\xA9"));
    EXPECT_TRUE(IsUtf8("a\xE4\xB8\xAD"));
    EXPECT_FALSE(IsUtf8("ascii only"));  // no multibyte sequence
    EXPECT_FALSE(IsUtf8("\xA9"));
    EXPECT_FALSE(IsUtf8("\xC3"));
    EXPECT_FALSE(IsUtf8("\xE4\xB8"));
    EXPECT_FALSE(IsUtf8("\xF0\x9F\x98\x80"));
    // The explicit length keeps the zero byte and the invalid 0xFF in the string; a scan going
    // past the zero would return false.
    EXPECT_TRUE(IsUtf8(std::string("\xC3\xA9\0\xFF", 4)));  // stops at the zero byte
}

TEST(MimeTypeOf, Table) {
    // Only what follows the last dot counts, in any case: "archive.tar.gz" is looked up as "gz",
    // which has no entry, and gets the fallback type.
    const std::pair<const char*, const char*> cases[] = {
        {"INDEX.HTML", "text/html"},
        {"/x/a.htm", "text/html"},
        {"a.xhtml", "application/xhtml+xml"},
        {"a.xml", "text/xml"},
        {"a.txt", "text/plain; charset=utf-8"},
        {"notes.MD", "text/markdown; charset=utf-8"},
        {"t.csv", "text/csv; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.mjs", "text/javascript; charset=utf-8"},
        {"a.json", "application/json"},
        {"i.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"p.png", "image/png"},
        {"p.JPG", "image/jpeg"},
        {"p.jpeg", "image/jpeg"},
        {"p.gif", "image/gif"},
        {"p.webp", "image/webp"},
        {"p.avif", "image/avif"},
        {"p.bmp", "image/bmp"},
        {"d.pdf", "application/pdf"},
        {"s.mp3", "audio/mpeg"},
        {"s.m4a", "audio/mp4"},
        {"s.ogg", "audio/ogg"},
        {"s.oga", "audio/ogg"},
        {"s.opus", "audio/ogg"},
        {"s.wav", "audio/wav"},
        {"s.flac", "audio/flac"},
        {"v.mp4", "video/mp4"},
        {"v.m4v", "video/mp4"},
        {"v.WebM", "video/webm"},
        {"v.ogv", "video/ogg"},
        {"v.mov", "video/quicktime"},
        {"v.mkv", "video/x-matroska"},
        {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},
        {"f.ttf", "font/ttf"},
        {"f.otf", "font/otf"},
        {"a.zip", "application/zip"},
        // Unknown, no extension, or a dot that belongs to a folder.
        {"a.exe", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {".", "application/octet-stream"},
        {"a.html.", "application/octet-stream"},
        {"a.htmlx", "application/octet-stream"},
        {"dir.html/README", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << name;
}

// "\" ends a folder on Windows and is a name byte on Linux: the same types.
TEST(MimeTypeOf, PathsWithBackslashes) {
    // Where "\" is a name byte, the text after the last dot is "html\README", which matches no
    // type, so the answer is the same on both systems.
    EXPECT_EQ(MimeTypeOf("C:\\x.html\\README"), "application/octet-stream");
    EXPECT_EQ(MimeTypeOf("C:\\x\\a.PDF"), "application/pdf");
}

}  // namespace
