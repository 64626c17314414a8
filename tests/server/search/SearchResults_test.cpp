// The results of a search: the answer read and cut to the shared folders,
// completed from real files, and both renderings.

#include "server/search/SearchResults.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "server/net/Url.h"
#include "tests/support/HostOnly.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"

namespace fs = std::filesystem;

// glibc's newlocale() keeps the folder list of LOCPATH without freeing it; the
// locale test sets LOCPATH, so the leak checker is told to pass over it.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this hook on its own when it is linked in; nothing in the test calls it.
    // A "leak:" line matches a function name in the allocation stack, so leaks that do not pass
    // through that function are still reported.
    return "leak:__argz_add_sep\n";
}

namespace {

using testsupport::ScopedEnv;

TEST(SearchResults, DirFileSplit) {
    SKIP_ON_WINDOWS("Linux paths, where the backslash and the colon are name bytes");
    // Each case gives the path, the folder and the name. The cut falls after the last slash and
    // the slash stays with the folder, so folder plus name gives back the path in every case. A
    // path without a slash has an empty folder, and one ending in a slash an empty name.
    const std::tuple<std::string, std::string, std::string> cases[] = {
        {"/home/me/a.txt", "/home/me/", "a.txt"},
        {"/a.txt", "/", "a.txt"},
        {"a.txt", "", "a.txt"},
        {"/home/me/", "/home/me/", ""},
        {"/x/C:a\\b.txt", "/x/", "C:a\\b.txt"},  // "\" and ":" are name bytes here
        {"", "", ""},
    };
    for (const auto& [path, dir, file] : cases) {
        auto [d, f] = SplitDirFile(path);
        EXPECT_EQ(d, dir) << path;
        EXPECT_EQ(f, file) << path;
    }
}

TEST(SearchResults, SizeToText) {
    // The unit is chosen from the exact size and the rounding to two decimals comes after: 1048575
    // is one byte short of a megabyte, so it stays in KB and its 1023.999 is shown as 1024. KB is
    // the smallest unit, even for 0, and GB is the largest tried here, so 1024 GB does not move
    // up. Trailing zeros and a bare decimal point are dropped, and a negative size keeps its sign.
    const std::pair<std::int64_t, std::string> cases[] = {
        {0, "0 KB"},
        {128, "0.13 KB"},  // 0.125: a half rounds up
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {5000000, "4.77 MB"},
        {1073741823, "1024 MB"},
        {1073741824, "1 GB"},
        {3221225472LL, "3 GB"},
        {1099511627776LL, "1024 GB"},
        {-2048, "-2 KB"},
    };
    for (const auto& [size, text] : cases) EXPECT_EQ(SizeToText(size), text) << size;
}

// Builds the German locale (decimal comma) into a private folder.
std::optional<std::string> GermanLocaleFolder(const std::string& root) {
    const std::string folder = root + "/locales";
    fs::create_directories(folder);
    // The output is thrown away because only success matters. Both the exit status and the
    // finished folder are checked, and when either fails the caller gets no value and can skip the
    // test instead of failing it.
    const std::string command = "localedef -i de_DE -f UTF-8 '" + folder + "/de_DE.UTF-8' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0 || !fs::exists(folder + "/de_DE.UTF-8")) return std::nullopt;
    return folder;
}

TEST(SearchResults, SizeUsesTheLocaleDecimalSeparatorAndNothingElseChanges) {
    SKIP_ON_WINDOWS("a locale chosen through the Linux backend's LOCPATH and LC_ALL");
    testsupport::PrivateFolders folders;
    const std::optional<std::string> locales = GermanLocaleFolder(folders.Root());
    if (!locales) GTEST_SKIP() << "localedef cannot build de_DE (package locales missing)";
    // Both variables are declared after the private folders, so they go out of scope before the
    // folder that holds the built locale does.
    ScopedEnv path("LOCPATH", *locales);
    ScopedEnv all("LC_ALL", "de_DE.UTF-8");
    // 1536 / 1024 is 1.5 and 5000000 / 1048576 is about 4.77, each written with the German comma.
    // Zero has no decimals and therefore no separator at all.
    EXPECT_EQ(SizeToText(1536), "1,5 KB");
    EXPECT_EQ(SizeToText(5000000), "4,77 MB");
    EXPECT_EQ(SizeToText(0), "0 KB");
    // Numbers written elsewhere keep their point.
    EXPECT_EQ(WriteEscapedJson(TJsonDocument(1.5), false), "1.5");
    // The printf family takes its decimal point from the global C locale. If SizeToText switched
    // that locale for the whole process, this would print "1,5", and other number output would
    // change with it.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%.1f", 1.5);
    EXPECT_STREQ(buffer, "1.5");
}

TEST(SearchResults, LocalTimeToSeconds) {
    struct Case {
        // The fields are year, month, day, hour, minute, second and millisecond, in that order.
        platform::LocalDateTime local;
        // The seconds since 1970-01-01 00:00 on the same local clock, with no zone applied, so the
        // expected numbers hold on any machine. Milliseconds are rounded to the nearest second:
        // 499 goes down, 501 goes up and may carry into the next day, as on 2000-02-29. At exactly
        // 500 the even second wins, so 0.5 becomes 0 and 1.5 becomes 2. Times before 1970 are
        // negative.
        std::int64_t seconds;
    } cases[] = {
        {{1970, 1, 1, 0, 0, 0, 0}, 0},
        {{1970, 1, 2, 0, 0, 0, 0}, 86400},
        {{2012, 1, 31, 6, 34, 51, 0}, 1327991691},
        {{2000, 2, 29, 23, 59, 59, 499}, 951868799},
        {{2000, 2, 29, 23, 59, 59, 501}, 951868800},
        {{1970, 1, 1, 0, 0, 0, 500}, 0},  // a half goes to the even second
        {{1970, 1, 1, 0, 0, 1, 500}, 2},
        {{1969, 12, 31, 23, 59, 59, 0}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(LocalTimeToSeconds(c.local), c.seconds) << c.local.Year << "-" << c.local.Day;
}

TEST(SearchResults, EncodeLinkValueAndBackThroughTheDownloadDecoding) {
    // Encoding works byte by byte with upper-case hex digits, so one Chinese character becomes
    // three escapes. The slash and the colon stay readable while the backslash is escaped. The
    // plus sign has to be escaped because a query value may use it for a space. The fifth case
    // passes its length explicitly; without it the string would end at its leading zero byte and
    // be empty.
    const std::pair<std::string, std::string> cases[] = {
        {"/My Docs/a+b#1.txt", "/My%20Docs/a%2Bb%231.txt"},
        {"C:\\My Docs\\a+b#1.txt", "C:%5CMy%20Docs%5Ca%2Bb%231.txt"},
        {"100%_\"&<>[]^`{|}~", "100%25%5F%22%26%3C%3E%5B%5D%5E%60%7B%7C%7D%7E"},
        {"!$'()*,-./:;=?@", "!$'()*,-./:;=?@"},
        {std::string("\x00\x1f \x7f\x80\xff", 6), "%00%1F%20%7F%80%FF"},
        {"\xE4\xB8\xAD.txt", "%E4%B8%AD.txt"},
    };
    for (const auto& [bytes, link] : cases) {
        EXPECT_EQ(EncodeLinkValue(bytes), link);
        // Whatever set of characters is left unescaped, decoding has to give back the exact bytes,
        // or a link would name another file.
        EXPECT_EQ(DecodeQueryValue(EncodeLinkValue(bytes)), bytes) << link;
    }
}

class CompletionTest : public ::testing::Test {
protected:
    // Must stay ahead of root, which is built from it when the fixture is constructed.
    testsupport::PrivateFolders folders;
    std::string root = folders.Root() + "/tree";

    // Creates the tree on first use and returns the full path, ready to serve as a "FileName". The
    // stream is a temporary that closes at the end of its statement, so the content is on disk
    // before the path is returned. Binary mode keeps the file size equal to the length of the
    // content.
    std::string Write(const std::string& name, const std::string& content) {
        fs::create_directories(root);
        const std::string path = root + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static void SetLocalTime(const std::string& path, int year, int month, int day, int hour, int minute, int second) {
        std::tm local{};
        local.tm_year = year - 1900, local.tm_mon = month - 1, local.tm_mday = day;
        // With tm_isdst at -1, mktime itself works out whether daylight saving applies on that
        // date; a fixed 0 or 1 could move the time by an hour in some zones.
        local.tm_hour = hour, local.tm_min = minute, local.tm_sec = second, local.tm_isdst = -1;
        const std::time_t t = std::mktime(&local);
        std::error_code error;
        fs::last_write_time(path, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(t)), error);
        // A fatal assertion needs a function returning void, and it leaves only this helper: the
        // calling test goes on.
        ASSERT_FALSE(error) << error.message();
    }
};

TEST_F(CompletionTest, ItemsGetNameFolderSizeAndTime) {
    SKIP_ON_WINDOWS("Linux paths: a folder path goes into a JSON text unescaped");
    const std::string a = Write("a b.txt", std::string(1536, 'x'));
    SetLocalTime(a, 2012, 1, 31, 6, 34, 51);
    const std::string day = Write("day.txt", "");
    SetLocalTime(day, 1970, 1, 2, 0, 0, 0);
    fs::create_directories(root + "/sub");

    // Six entries, one for each situation: an existing file, a missing one, a file with a known
    // time, a folder, an object without "FileName" and an entry that is no object. The paths are
    // pasted into the JSON text as they are, which works because they hold no character that JSON
    // would need escaped.
    TJsonDocument doc = TJsonDocument::parse(R"({"results":[)"
                                             R"({"FileName":")" +
                                             a +
                                             R"(","rank":7},)"
                                             R"({"FileName":")" +
                                             root +
                                             R"(/gone.txt"},)"
                                             R"({"FileName":")" +
                                             day +
                                             R"("},)"
                                             R"({"FileName":")" +
                                             root +
                                             R"(/sub"},)"
                                             R"({"other":1},)"
                                             R"("not an object"],"count":6,"took":3})");
    CompleteResults(doc);
    // The comparison is made on written text, so it covers the order of the members as well as
    // their values. The expected text is parsed and written by the same writer, which gives both
    // sides the same escapes.
    const TJsonDocument& r = doc["results"];
    // Members that are not completed keep their place; the new ones follow.
    EXPECT_EQ(WriteEscapedJson(r[0], false),
              WriteEscapedJson(TJsonDocument::parse(R"({"rank":7,"file":"a b.txt","dir":")" + root +
                                                    R"(/","size":1536,"sizestr":"1.5 KB",)"
                                                    R"("timestr":"2012-01-31 06:34:51","time":1327991691})"),
                               false));
    // A missing file after an existing one: no size, no time.
    EXPECT_EQ(r[1]["file"], "gone.txt");
    EXPECT_EQ(r[1]["size"], 0);
    EXPECT_EQ(r[1]["sizestr"], "0 KB");
    EXPECT_EQ(r[1]["timestr"], "");
    EXPECT_EQ(r[1]["time"], 0);
    // 1970-01-02 00:00 local time is 86400 whatever the zone.
    EXPECT_EQ(r[2]["time"], 86400);
    EXPECT_EQ(r[2]["timestr"], "1970-01-02 00:00:00");
    // A folder: its time, size 0.
    EXPECT_EQ(r[3]["file"], "sub");
    EXPECT_EQ(r[3]["size"], 0);
    // The test sets no time on this folder, so it can only check that there is one.
    EXPECT_NE(r[3]["timestr"], "");
    // Without "FileName": empty names, nothing found.
    EXPECT_EQ(WriteEscapedJson(r[4], false),
              R"({"other":1,"file":"","dir":"","size":0,"sizestr":"0\u0020KB","timestr":"","time":0})");
    // An entry that is no object passes through untouched, and so do members outside "results".
    EXPECT_EQ(r[5], "not an object");
    EXPECT_EQ(doc["took"], 3);
    EXPECT_FALSE(doc["results"][0].contains("FileName"));
}

TEST_F(CompletionTest, WhatTheSharedFoldersDoNotAdmitLeavesThePageAndTheTotal) {
    const std::string kept = Write("kept.txt", "k");
    fs::create_directories(root + "/sub");
    const std::string outside = folders.Root() + "/outside.txt";
    std::ofstream(outside) << "o";
    TJsonDocument doc = TJsonDocument::object();
    doc["results"] = TJsonDocument::array();
    // Of these seven paths only kept.txt and sub are admitted. The one with ".." begins with the
    // root as text but leads out of it, so comparing prefixes alone would let it through. The
    // missing file lies inside the root and is dropped all the same.
    for (const std::string& path : {kept, Write(".hidden.txt", "h"), outside, root + "/sub", root + "/../outside.txt",
                                    root + "/missing.txt", Write("AppData", "a")})
        doc["results"].push_back({{"FileName", path}});
    doc["results"].push_back({{"FileName", 5}});
    doc["results"].push_back("no object");
    // The total is larger than the page, as it is when the page is one of several.
    doc["count"] = 40;
    const TSharedFolders shared({root});
    // Nine entries went in and two stay, so seven are dropped and the total goes from 40 to 33.
    // The surviving entries keep their order.
    EXPECT_EQ(DropUnsharedResults(doc, shared), 7u);
    EXPECT_EQ(doc["count"], 33);
    ASSERT_EQ(doc["results"].size(), 2u);
    EXPECT_EQ(doc["results"][0]["FileName"], kept);
    EXPECT_EQ(doc["results"][1]["FileName"], root + "/sub");

    // A total that is no number is left as it is; none goes below 0.
    for (const char* answer : {R"({"count":"many","results":[{}]})", R"({"count":0,"results":[{}]})"}) {
        TJsonDocument other = TJsonDocument::parse(answer);
        const TJsonDocument count = other["count"];
        // The empty object has no "FileName", so it counts as dropped in both answers, yet "count"
        // stays as it was: "many" cannot be reduced, and 0 is already the lowest.
        EXPECT_EQ(DropUnsharedResults(other, shared), 1u);
        EXPECT_EQ(other["count"], count) << answer;
    }
    TJsonDocument noResults = TJsonDocument::parse(R"({"count":1})");
    // An answer without "results" is no error at this step; CompleteResults is the one that
    // refuses it.
    EXPECT_EQ(DropUnsharedResults(noResults, shared), 0u);
}

TEST_F(CompletionTest, AnswersThatCannotBeCompleted) {
    EXPECT_THROW(ParseAnswer("<html>not json"), ESearchAnswerError);
    EXPECT_THROW(ParseAnswer(""), ESearchAnswerError);
    for (const char* text : {"[]", "{}", R"({"results":{}})", R"({"results":"x"})", "42"}) {
        // Refusal happens in two steps. ParseAnswer rejects text that is not JSON, the empty text
        // included, while valid JSON of the wrong shape gets past it and is rejected by
        // CompleteResults. Parsing stands outside the EXPECT_THROW, so an exception thrown here
        // would fail the test.
        TJsonDocument doc = ParseAnswer(text);
        EXPECT_THROW(CompleteResults(doc), ESearchAnswerError) << text;
    }
    TJsonDocument empty = ParseAnswer(R"({"results":[],"count":0})");
    CompleteResults(empty);
    // An empty page is a valid answer and is not refused. RenderJson indents by two spaces.
    EXPECT_EQ(RenderJson(empty), "{\n  \"results\": [],\n  \"count\": 0\n}");
}

TEST_F(CompletionTest, AnswersNestedTooDeeplyAreRefused) {
    // Written back, an answer recurses as deep as it is nested: a deep one
    // would overflow the stack.
    const auto nested = [](int depth) {
        // The outer object is a level of its own, so a depth of 63 makes 64 levels, the most that
        // is accepted, and a depth of 64 makes 65.
        return R"({"results":[],"x":)" + std::string(depth, '[') + std::string(depth, ']') + "}";
    };
    EXPECT_THROW(ParseAnswer(nested(100000)), ESearchAnswerError);
    EXPECT_THROW(ParseAnswer(nested(64)), ESearchAnswerError);
    TJsonDocument deepest = ParseAnswer(nested(63));
    CompleteResults(deepest);
    // The deepest accepted answer must survive the whole way: completed, written and read again
    // without loss.
    EXPECT_EQ(ParseAnswer(WriteEscapedJson(deepest, false)), deepest);
}

TEST(SearchResults, SummaryAndRows) {
    TJsonDocument empty = TJsonDocument::parse(R"({"results":[],"count":0})");
    // With no rows the range is 0 to 0, not 1 to 0, and the table still has its header.
    EXPECT_EQ(RenderHtml(empty, 0, true),
              "<div id=\"summary\">Total Results: <span>0</span>, showing <span>0</span>  to <span>0</span></div>"
              "<table width=100%><tr><th>Filename</th><th>Directory</th><th>Filesize</th><th>Last Write Time</th>"
              "</tr></table>");

    TJsonDocument page =
        TJsonDocument::parse(R"({"count":"many","results":[)"
                             R"({"file":"a","dir":"/d/","sizestr":"1 KB","timestr":"t"},{},{},{},{}]})");
    // Five rows from offset 20 are shown as 21 to 25, since the offset counts from zero and the
    // display from one. A total that is no number is shown as its text, and rows without members
    // get empty cells.
    const std::string html = RenderHtml(page, 20, false);
    EXPECT_EQ(
        html.substr(0, html.find("<table")),
        "<div id=\"summary\">Total Results: <span>many</span>, showing <span>21</span>  to <span>25</span></div>");
    EXPECT_NE(html.find("<tr><td>a</td><td>/d/</td><td>1 KB</td><td>t</td></tr><tr><td></td>"), std::string::npos);
    EXPECT_EQ(html.find("href"), std::string::npos);
    // With links switched off, rendering leaves the document without "filelink" too, not just the
    // page without anchors.
    EXPECT_FALSE(page["results"][0].contains("filelink"));

    // No "count": the first number of the summary is empty.
    TJsonDocument noCount = TJsonDocument::parse(R"({"results":[]})");
    EXPECT_NE(RenderHtml(noCount, 0, false).find("Total Results: <span></span>,"), std::string::npos);
}

TEST(SearchResults, TheSummaryNeverShowsAnImpossibleRange) {
    struct Case {
        std::string answer;
        std::int32_t from;
        // The piece of the summary between the first opening span tag of the range and the last
        // closing one; the search below puts the rest around it.
        std::string shown;
    } cases[] = {
        {R"({"count":3,"results":[]})", 25, "0</span>  to <span>0"},  // past the last page
        {R"({"count":3,"results":[{},{},{}]})", 0, "1</span>  to <span>3"},
        {R"({"count":2,"results":[{},{},{}]})", 0, "1</span>  to <span>2"},  // never past the total
        {R"({"count":30,"results":[{},{}]})", -5, "1</span>  to <span>2"},
        {R"({"count":"many","results":[{}]})", 40, "41</span>  to <span>41"},
    };
    // The first number is the offset plus one and the last is the offset plus the number of rows,
    // cut to the total. Three rows with a total of 2 therefore end at 2. A negative offset counts
    // as 0, a page without rows shows 0 to 0, and a total that is no number sets no limit.
    for (Case& c : cases) {
        TJsonDocument doc = TJsonDocument::parse(c.answer);
        const std::string html = RenderHtml(doc, c.from, false);
        EXPECT_NE(html.find("showing <span>" + c.shown + "</span></div>"), std::string::npos) << c.answer << html;
    }
}

TEST(SearchResults, RowsLinkToDownloadsAndEscapeEveryText) {
    SKIP_ON_WINDOWS("names in the Linux backend's UTF-8 code page");
    TJsonDocument doc = TJsonDocument::parse(
        R"({"count":"<b>2</b>","results":[{"file":"<img src=x onerror=alert(1)>&'\".txt","dir":"/a\"b/","size":5,)"
        R"("sizestr":"<i>","timestr":"<u>"},{"file":"中 +#%.txt","dir":"/My Docs/"}]})");
    const std::string html = RenderHtml(doc, 0, true);
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_EQ(html.find("<b>"), std::string::npos);
    EXPECT_NE(html.find("Total Results: <span>&lt;b&gt;2&lt;/b&gt;</span>"), std::string::npos);
    // The same name is encoded twice, by different rules. In the link the double quote becomes
    // %22, so it cannot end the href attribute, while the apostrophe may stay. In the visible text
    // both are written as HTML entities.
    EXPECT_NE(html.find("<tr><td><a href=\"/download?file=/a%22b/%3Cimg%20src=x%20onerror=alert(1)%3E%26'%22.txt\" "
                        "target=\"_blank\">&lt;img src=x onerror=alert(1)&gt;&amp;&#39;&quot;.txt</a></td>"
                        "<td>/a&quot;b/</td><td>&lt;i&gt;</td><td>&lt;u&gt;</td></tr>"),
              std::string::npos);
    EXPECT_NE(
        html.find("<a href=\"/download?file=/My%20Docs/%E4%B8%AD%20%2B%23%25.txt\" target=\"_blank\">中 +#%.txt</a>"),
        std::string::npos);
    // RenderHtml also stores each link in the document it is given.
    EXPECT_EQ(doc["results"][1]["filelink"], "/download?file=/My%20Docs/%E4%B8%AD%20%2B%23%25.txt");
}

TEST(SearchResults, NamesOutsideTheCodePageShowItsDefaultCharacter) {
    SKIP_ON_WINDOWS("a code page chosen through the Linux backend's VIREON_CODEPAGE");
    ScopedEnv codePage("VIREON_CODEPAGE", "CP1252");
    TJsonDocument doc = TJsonDocument::parse(R"({"count":1,"results":[{"FileName":"/nowhere/\u4e2d\u00e9.txt"}]})");
    CompleteResults(doc);
    // The Chinese character does not exist in CP1252 and becomes a question mark, while the
    // accented letter does exist and stays, as UTF-8, in the JSON. The link checked below carries
    // the code page's own byte for that letter, %E9, instead of its two UTF-8 bytes.
    EXPECT_EQ(doc["results"][0]["file"], "?\xC3\xA9.txt");
    const std::string html = RenderHtml(doc, 0, true);
    EXPECT_NE(html.find("<a href=\"/download?file=/nowhere/?%E9.txt\" target=\"_blank\">?\xC3\xA9.txt</a>"),
              std::string::npos);
}

TEST(SearchResults, JsonAnswerCarriesTheDownloadStateAndLinksWhenAskedFor) {
    const char* answer = R"({"count":2,"results":[{"file":"a+b.txt","dir":"/My Docs/"},{"file":"c","dir":"/d/"}]})";
    TJsonDocument on = TJsonDocument::parse(answer);
    AddDownloadLinks(on, true);
    EXPECT_EQ(on["download"], true);
    EXPECT_EQ(on["results"][0]["filelink"], "/download?file=/My%20Docs/a%2Bb.txt");
    // The same links as the HTML rows.
    TJsonDocument html = TJsonDocument::parse(answer);
    // Called for its side effect: the rendered text is ignored and the links left in the document
    // are compared.
    RenderHtml(html, 0, true);
    for (int i : {0, 1}) EXPECT_EQ(on["results"][i]["filelink"], html["results"][i]["filelink"]);

    TJsonDocument off = TJsonDocument::parse(answer);
    AddDownloadLinks(off, false);
    // The state is written even when downloads are off, so a client can tell "off" from an answer
    // that never mentioned it.
    EXPECT_EQ(off["download"], false);
    for (const TJsonDocument& item : off["results"]) EXPECT_FALSE(item.contains("filelink"));
}

TEST(SearchResults, NotInstalledAnswerNamesWhatIsMissingAndWhere) {
    const TJsonDocument answer =
        TJsonDocument::parse(NotInstalledAnswer("/opt/vireon/", "/home/me/.config/Vireon/config.ini"));
    EXPECT_EQ(answer["code"], "notinstalled");
    EXPECT_EQ(answer["serverdir"], "/opt/vireon/");
    EXPECT_EQ(answer["config"], "/home/me/.config/Vireon/config.ini");
    // Only this phrase of the message is fixed; the rest of the wording can change without
    // breaking the test.
    EXPECT_NE(answer["error"].get<std::string>().find("not installed"), std::string::npos);
}

}  // namespace
