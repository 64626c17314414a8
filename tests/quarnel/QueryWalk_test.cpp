// The order of results over an index built in memory: "SortBy" before paging,
// and the scan of the flat index order giving what the walk of the tree gives.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quarnel/QueryWalk.h"

using namespace quarnel;

namespace {

using V = std::vector<std::string>;

// /r/a.txt (10 B, t=300), /r/B.txt (30 B, t=100), /r/c/ (folder),
// /r/c/a.txt (30 B, t=200), /r/c/Ä.txt (5 B, t=400), /r/d/x/Éa.txt, and a
// second root /s with a.txt.
class QueryOrderTest : public ::testing::Test {
protected:
    void SetUp() override {
        const auto r = index.AddRoot("/r");
        index.AddChild(r, "a.txt", false, {10, 300});
        index.AddChild(r, "B.txt", false, {30, 100});
        const auto c = index.AddChild(r, "c", true, {0, 50});
        index.AddChild(c, "a.txt", false, {30, 200});
        index.AddChild(c, "\xC3\x84.txt", false, {5, 400});
        const auto d = index.AddChild(r, "d", true, {0, 60});
        const auto x = index.AddChild(d, "x", true, {0, 70});
        index.AddChild(x,
                       "\xC3\x89"
                       "a.txt",
                       false, {1, 0});
        index.AddChild(index.AddRoot("/s"), "a.txt", false, {2, 500});
    }

    QueryResult Run(nlohmann::json members) {
        members["cmd"] = 69633;
        const Query query = ParseQuery(members.dump());
        QueryResult walked = RunQueryByWalk(index, query);
        index.RefreshOrder();
        QueryResult scanned = RunQuery(index, query);
        EXPECT_EQ(scanned.paths, walked.paths) << members.dump();
        EXPECT_EQ(scanned.folders, walked.folders) << members.dump();
        EXPECT_EQ(scanned.total, walked.total) << members.dump();
        return scanned;
    }

    PathIndex index;
};

TEST_F(QueryOrderTest, SortsTheWholeResultBeforePaging) {
    struct Case {
        const char* sortBy;
        int from, count;
        V expected;
    } cases[] = {
        // Index order: root by root, a folder's entries by name (bytes) after it.
        {"",
         0,
         25,
         {"/r/B.txt", "/r/a.txt", "/r/c/a.txt", "/r/c/\xC3\x84.txt",
          "/r/d/x/\xC3\x89"
          "a.txt",
          "/s/a.txt"}},
        {"shoe size", 0, 2, {"/r/B.txt", "/r/a.txt"}},
        // By folded name (Ä as a, É as e), then path.
        {"name",
         0,
         25,
         {"/r/a.txt", "/r/c/a.txt", "/r/c/\xC3\x84.txt", "/s/a.txt", "/r/B.txt",
          "/r/d/x/\xC3\x89"
          "a.txt"}},
        {"NAME", 2, 2, {"/r/c/\xC3\x84.txt", "/s/a.txt"}},
        // Largest first; equal sizes keep the index order.
        {"size", 0, 3, {"/r/B.txt", "/r/c/a.txt", "/r/a.txt"}},
        {"size",
         3,
         25,
         {"/r/c/\xC3\x84.txt", "/s/a.txt",
          "/r/d/x/\xC3\x89"
          "a.txt"}},
        // Newest first.
        {"date", 1, 3, {"/r/c/\xC3\x84.txt", "/r/a.txt", "/r/c/a.txt"}},
        {"date", 6, 5, {}},
    };
    for (const Case& c : cases) {
        nlohmann::json q = {{"QueryStr", ".txt"}, {"QueryFrom", c.from}, {"QueryCount", c.count}};
        if (*c.sortBy) q["SortBy"] = c.sortBy;
        const QueryResult result = Run(q);
        EXPECT_EQ(result.paths, c.expected) << c.sortBy << " from " << c.from;
        EXPECT_EQ(result.total, 6u) << c.sortBy;
    }
    // A member of another type is no error: the index order stays.
    EXPECT_EQ(Run({{"QueryStr", "B.txt"}, {"SortBy", 7}}).paths, V{"/r/B.txt"});
}

TEST_F(QueryOrderTest, ScanOfTheFlatOrderMatchesTheWalk) {
    // Run() compares both ways for each of these.
    const nlohmann::json queries[] = {
        {{"QueryStr", "a"}},
        {{"QueryStr", "A"}, {"CaseSensitive", true}},
        {{"QueryStr", "\xC3\xA4"}, {"CaseSensitive", true}},  // ä keeps its case, loses its accent
        {{"QueryStr", "ea"}},
        {{"QueryStr", "a txt"}, {"SpaceOr", true}},
        {{"QueryStr", "a"}, {"WholeWords", true}},
        {{"QueryStr", "*a.t?t"}},
        {{"QueryStr", ""}, {"IncludeDir", true}},
        {{"QueryStr", "a"}, {"QueryFilter", "txt"}, {"IncludeFiles", true}},
        {{"QueryStr", "a"}, {"QueryDir", "/r/c;/s"}},
        {{"QueryStr", "a"}, {"QueryDir", "/r"}, {"ExcludeDir", "/r/c;/r/d/x;/r/a.txt"}},
        {{"QueryStr", "a"}, {"ExcludeDir", "/r/d;/r/d/x;/s"}},
        {{"QueryStr", "a"}, {"ExcludeDir", "/r"}},
        {{"QueryStr", "a"}, {"QueryFrom", 2}, {"QueryCount", 2}},
    };
    for (const nlohmann::json& q : queries) Run(q);
    EXPECT_EQ(Run({{"QueryStr", "annee"}}).total, 0u);
    EXPECT_EQ(Run({{"QueryStr", "\xC3\xA4.TXT"}}).paths, V({"/r/a.txt", "/r/c/a.txt", "/r/c/\xC3\x84.txt",
                                                            "/r/d/x/\xC3\x89"
                                                            "a.txt",
                                                            "/s/a.txt"}));
}

TEST_F(QueryOrderTest, HiddenEntriesAndAllBelowThemCanBeLeftOut) {
    const V visible = Run({{"QueryStr", "a.txt"}}).paths;
    const auto cache = index.AddChild(index.FindPath("/r/d"), ".cache", true, {0, 80});
    index.AddChild(cache, "a.txt", false, {3, 10});
    index.AddChild(index.AddChild(cache, "deep", true, {0, 90}), "a.txt", false, {3, 10});
    index.AddChild(index.FindPath("/r"), ".a.txt", false, {4, 10});
    // Run() compares the walk with the scan of the flat order each time.
    EXPECT_EQ(Run({{"QueryStr", "a.txt"}}).paths.size(), visible.size() + 3);
    EXPECT_EQ(Run({{"QueryStr", "a.txt"}, {"SkipHidden", true}}).paths, visible);
    EXPECT_EQ(Run({{"QueryStr", ""}, {"IncludeDir", true}, {"SkipHidden", true}}).paths, V({"/r/c", "/r/d", "/r/d/x"}));
    // A hidden folder asked for by name is searched; what is hidden below it is not.
    index.AddChild(cache, ".b.txt", false, {1, 1});
    EXPECT_EQ(Run({{"QueryStr", "txt"}, {"QueryDir", "/r/d/.cache"}, {"SkipHidden", true}}).paths,
              V({"/r/d/.cache/a.txt", "/r/d/.cache/deep/a.txt"}));
}

TEST_F(QueryOrderTest, AChangedTreeIsWalkedUntilItsOrderIsLaidOutAgain) {
    index.RefreshOrder();
    const auto c = index.FindPath("/r/c");
    index.AddChild(c, "new-a.txt", false);
    EXPECT_FALSE(index.OrderFresh());
    const Query query = ParseQuery(R"({"cmd":69633,"QueryStr":"new"})");
    EXPECT_EQ(RunQuery(index, query).paths, V{"/r/c/new-a.txt"});
    index.Remove(c);
    EXPECT_EQ(RunQuery(index, query).total, 0u);
    index.RefreshOrder();
    EXPECT_EQ(Run({{"QueryStr", "a"}}).total, 3u);  // /r/a.txt, /r/d/x/Éa.txt, /s/a.txt
}

}  // namespace
