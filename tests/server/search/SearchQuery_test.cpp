// The query of a search: the request's parameters, the settings and the
// query document they make.

#include "server/search/SearchQuery.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>

#include "tests/support/HostOnly.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"

namespace {

std::unique_ptr<THttpRequest> RequestWith(std::vector<std::string> params) {
    auto request = std::make_unique<THttpRequest>();
    request->Params = std::move(params);
    return request;
}

using testsupport::ScopedEnv;

TEST(SearchQuery, ParametersAndTheirDefaults) {
    struct Case {
        std::vector<std::string> params;
        std::int32_t from, count, timeout;
    } cases[] = {
        {{}, 0, 10, 1000},           // nothing given: the configured page size
        {{"count=0"}, 0, 25, 1000},  // 0 or less: 25, not the configured size
        {{"count=-5"}, 0, 25, 1000},
        {{"COUNT=7", "count=9"}, 0, 7, 1000},  // any case, first match
        {{"count=x7"}, 0, 10, 1000},           // not a number: the default
        {{"from=-3", "count=2"}, -3, 2, 1000},
        {{"from=2147483648"}, 0, 10, 1000},  // beyond 32 bits: not a number
        {{"timeout=70000"}, 0, 10, 70000},
        {{"count=1000"}, 0, 1000, 1000},
        {{"count=150000"}, 0, 1000, 1000},  // each item costs memory and a look-up: capped
    };
    for (const Case& c : cases) {
        TSearchParams p = ReadSearchParams(*RequestWith(c.params), 10);
        EXPECT_EQ(p.From, c.from) << testing::PrintToString(c.params);
        EXPECT_EQ(p.Count, c.count) << testing::PrintToString(c.params);
        EXPECT_EQ(p.Timeout, c.timeout) << testing::PrintToString(c.params);
    }
    EXPECT_EQ(ReadSearchParams(*RequestWith({}), 5000).Count, 1000);  // a configured size too
    // A configured page size of 0 still gives a page of 25.
    EXPECT_EQ(ReadSearchParams(*RequestWith({}), 0).Count, 25);

    // Flags are on only for exactly "on".
    for (const std::string value : {"on", "ON", "1", "true", ""}) {
        TSearchParams p =
            ReadSearchParams(*RequestWith({"anyword=" + value, "wholewords=" + value, "casesensitive=" + value,
                                           "includedirs=" + value, "includefiles=" + value}),
                             25);
        const bool on = value == "on";
        EXPECT_EQ(p.AnyWord, on) << value;
        EXPECT_EQ(p.WholeWords, on) << value;
        EXPECT_EQ(p.CaseSensitive, on) << value;
        EXPECT_EQ(p.IncludeDirs, on) << value;
        EXPECT_EQ(p.IncludeFiles, on) << value;
    }
    EXPECT_TRUE(ReadSearchParams(*RequestWith({"format=json"}), 25).Json);
    EXPECT_FALSE(ReadSearchParams(*RequestWith({"format=JSON"}), 25).Json);
}

TEST(SearchQuery, TermIsDecodedFromUtf8AndFilterKeptAsBytes) {
    SKIP_ON_WINDOWS("the term comes out in the code page, which is UTF-8 only in the Linux backend");
    const std::pair<std::string, std::string> terms[] = {
        {"term=a%2Bb", "a+b"},
        {"term=a+b", "a b"},
        {"term=%E4%B8%AD", "\xE4\xB8\xAD"},
        {"term=%E4%B8", ""},  // truncated sequence: not UTF-8, sent empty
        {"term=%C0%AF", ""},  // overlong form
        {"term=caf%C3%A9", "caf\xC3\xA9"},
    };
    for (const auto& [param, term] : terms) EXPECT_EQ(ReadSearchParams(*RequestWith({param}), 25).Term, term) << param;
    EXPECT_EQ(ReadSearchParams(*RequestWith({"filter=*.txt%3B*.md"}), 25).Filter, "*.txt;*.md");
}

TEST(SearchQuery, TermInAnotherCodePage) {
    SKIP_ON_WINDOWS("a code page chosen through the Linux backend's VIREON_CODEPAGE");
    ScopedEnv codePage("VIREON_CODEPAGE", "CP936");
    // 中 exists in code page 936 (D6 D0); the Hangul 한 does not and becomes "?".
    EXPECT_EQ(ReadSearchParams(*RequestWith({"term=%E4%B8%AD"}), 25).Term, "\xD6\xD0");
    EXPECT_EQ(ReadSearchParams(*RequestWith({"term=%ED%95%9C"}), 25).Term, "?");
    // The document is ASCII whatever the code page.
    TSearchParams p;
    p.Term = "\xD6\xD0";
    EXPECT_NE(WriteEscapedJson(BuildQueryDocument({}, p), false).find(R"("QueryStr":"\u4e2d")"), std::string::npos);
}

TEST(SearchQuery, DocumentFromSettingsAndParameters) {
    testsupport::PrivateFolders folders;
    const std::string ini = folders.Root() + "/config.ini";
    std::ofstream(ini) << "[settings]\n"
                          "dirs=\"/home/me/My Docs\";/srv/b\n"
                          "excludedirs=/home/me/My Docs/tmp\n"
                          "defaultpagesize=10\n"
                          "enabledownload=0\n";
    ConfigFile config(ini);
    TSearchSettings settings = ReadSearchSettings(&config);
    EXPECT_EQ(settings.DefaultPageSize, 10);
    EXPECT_FALSE(settings.EnableDownload);
    TSearchParams params =
        ReadSearchParams(*RequestWith({"term=a%2Bb", "filter=*.txt", "from=-3", "anyword=on", "casesensitive=on"}),
                         settings.DefaultPageSize);
    // Without quotes blanks separate entries: "/home/me/My Docs/tmp" becomes two.
    EXPECT_EQ(WriteEscapedJson(BuildQueryDocument(settings, params), false),
              R"({"cmd":69633,"ExcludeDir":"\/home\/me\/My\u003bDocs\/tmp","QueryStr":"a\u002bb",)"
              R"("QueryFilter":"\u002a\u002etxt","QueryDir":"\/home\/me\/My\u0020Docs\u003b\/srv\/b",)"
              R"("QueryFrom":-3,"QueryCount":10,"SpaceOr":true,"WholeWords":false,"IncludeDir":false,)"
              R"("IncludeFiles":false,"CaseSensitive":true,"SkipHidden":true})");

    // No file at all: the defaults.
    ConfigFile missing(folders.Root() + "/none.ini");
    TSearchSettings defaults = ReadSearchSettings(&missing);
    EXPECT_TRUE(defaults.Dirs.empty());
    EXPECT_TRUE(defaults.ExcludeDirs.empty());
    EXPECT_EQ(defaults.DefaultPageSize, 25);
    EXPECT_TRUE(defaults.EnableDownload);
}

TEST(SearchQuery, SortIsPassedOnOnlyForTheKnownOrders) {
    const std::pair<std::string, std::string> cases[] = {
        {"sort=name", "name"}, {"sort=size", "size"}, {"sort=date", "date"}, {"sort=SIZE", ""},  // the values are exact
        {"sort=random", ""},   {"sort=", ""},
    };
    for (const auto& [param, sortBy] : cases) {
        const TSearchParams p = ReadSearchParams(*RequestWith({param}), 25);
        EXPECT_EQ(p.SortBy, sortBy) << param;
        const TJsonDocument query = BuildQueryDocument({}, p);
        if (sortBy.empty())
            EXPECT_FALSE(query.contains("SortBy")) << param;
        else
            EXPECT_EQ(query["SortBy"], sortBy) << param;
    }
    // Added after the members the application has always read.
    EXPECT_NE(WriteEscapedJson(BuildQueryDocument({}, ReadSearchParams(*RequestWith({"sort=date"}), 25)), false)
                  .find(R"("CaseSensitive":false,"SortBy":"date","SkipHidden":true})"),
              std::string::npos);
}

TEST(SearchQuery, SearchInAFolderNeverWidensTheConfiguredFolders) {
    TSearchSettings limited;
    limited.Dirs = {"/home/me/Docs/", "/srv"};
    struct Case {
        std::string within;
        bool limitedTo;  // limited to `within` with the configured folders above
    } cases[] = {
        {"/home/me/Docs/Reports/", true},
        {"/home/me/Docs", true},
        {"/srv/a b", true},
        {"/srvx", false},  // a name that only starts like a configured folder
        {"/home/me", false},
        {"/home/me/Docs/../Secret", false},
        {"/srv/./x", false},
        {"/srv/a;/etc", false},  // would name two folders
        {"/srv/\"x\"", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SearchFolders(limited, c.within), c.limitedTo ? c.within : "/home/me/Docs/;/srv") << c.within;
        // No folder at all: a folder asked for does not open anything up.
        EXPECT_EQ(SearchFolders({}, c.within), "") << c.within;
    }
}

// The parameter is UTF-8 like the term, and becomes "QueryDir" in the code
// page (UTF-8 on Linux).
TEST(SearchQuery, FolderParameterIsDecodedLikeTheTerm) {
    SKIP_ON_WINDOWS("Linux paths in the Linux backend's UTF-8 code page");
    TSearchSettings limited;
    limited.Dirs = {"/home/me/Docs/", "/srv"};
    const TSearchParams p = ReadSearchParams(*RequestWith({"in=%2Fsrv%2F%E4%B8%AD"}), 25);
    EXPECT_EQ(p.Within, "/srv/\xE4\xB8\xAD");
    EXPECT_EQ(BuildQueryDocument(limited, p)["QueryDir"], "/srv/\xE4\xB8\xAD");
}

}  // namespace
