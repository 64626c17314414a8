// Searches inside documents through the query document: the store of
// document words finds them, the query's rules of places and names apply,
// and the answer carries each result's snippet.

#include "quarnel/ContentSearch.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "quarnel/IndexPath.h"
#include "quarnel/QuarnelService.h"
#include "tests/support/TempFolder.h"

using namespace quarnel;

namespace {

using V = std::vector<std::string>;

// Runs content queries against two stores filled side by side: the index of names in `shared` and
// the database of document words in `words`. Ask turns a test's members into a query document,
// passes it with a store to AnswerQuery and parses the answer; Names then reduces that to index
// paths for comparison. A result needs its words in the store and its path in the index, and the
// rules on folders, hidden names, sorting and paging apply on top. Passing a null store turns the
// same query into a plain name search.
class ContentSearchTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifndef VIREON_CONTENT_SEARCH
        GTEST_SKIP() << "built without the store of document words";
#endif
        const auto r = shared.index.AddRoot("/r");
        // The first number of each pair is the size: sorted by size, largest first, the files
        // stand 40, 30, 20, 10, so report.txt is the one left after skipping three.
        shared.index.AddChild(r, "report.txt", false, {10, 300});
        shared.index.AddChild(r, "notes.md", false, {20, 100});
        shared.index.AddChild(shared.index.AddChild(r, ".hidden", true, {}), "secret.txt", false, {30, 200});
        shared.index.AddChild(shared.index.AddChild(r, "sub", true, {}), "deep.txt", false, {40, 400});
        content::ContentOpen opened = content::ContentIndex::Open(folder / "words.db");
        ASSERT_TRUE(opened.index) << opened.error;
        words = std::move(opened.index);
        // All five texts hold "budget", but /r/gone.txt was never added to the index, so an
        // unrestricted query counts 4.
        const std::pair<const char*, const char*> documents[] = {
            {"/r/report.txt", "The budget for <script>alert(1)</script> next year: budget, budget."},
            {"/r/notes.md", "Notes on the budget meeting"},
            {"/r/.hidden/secret.txt", "A secret budget"},
            {"/r/sub/deep.txt", "Deep down, a budget"},
            {"/r/gone.txt", "A budget of a file no longer there"},
        };
        for (const auto& [path, text] : documents) words->Put(path, {1, 1}, text);
        words->Commit();
    }

    // Takes `members` by value, so the tables of cases stay as they are, and sets these three
    // members last, over whatever the caller put under those names.
    nlohmann::json Ask(nlohmann::json members, content::ContentIndex* store) {
        members["cmd"] = 69633;
        members["QueryStr"] = "budget";
        members["Content"] = true;
        return nlohmann::json::parse(AnswerQuery(shared, members.dump(), store));
    }

    static V Names(const nlohmann::json& answer) {
        V names;
        // In the host's form in the answer.
        for (const auto& item : answer["results"]) names.push_back(ToIndexPath(item["FileName"].get<std::string>()));
        return names;
    }

    // Declared before `words` and therefore destroyed after it, so the database is closed before
    // its folder is removed.
    testsupport::TempFolder folder;
    SharedIndex shared;
    std::unique_ptr<content::ContentIndex> words;
};

TEST_F(ContentSearchTest, ThePathRulesOfTheQueryApply) {
    struct Case {
        nlohmann::json members;
        V names;
        // Counts the matches before paging, so it can exceed the number of names. In the last
        // case, skipping hidden files leaves three; starting at 1 and taking one returns deep.txt
        // alone, with a count of 3.
        int count;
    } cases[] = {
        // Best first: the word three times, then in ever longer texts.
        {nlohmann::json::object(), {"/r/report.txt", "/r/.hidden/secret.txt", "/r/sub/deep.txt", "/r/notes.md"}, 4},
        {{{"SkipHidden", true}}, {"/r/report.txt", "/r/sub/deep.txt", "/r/notes.md"}, 3},
        {{{"QueryDir", "/r/sub"}}, {"/r/sub/deep.txt"}, 1},
        {{{"ExcludeDir", "/r/sub;/r/.hidden"}}, {"/r/report.txt", "/r/notes.md"}, 2},
        {{{"QueryDir", "/r/.hidden"}, {"SkipHidden", true}}, {"/r/.hidden/secret.txt"}, 1},  // asked for: searched
        {{{"QueryFilter", "md"}}, {"/r/notes.md"}, 1},
        {{{"IncludeDir", true}}, {}, 0},
        {{{"SortBy", "name"}, {"QueryCount", 2}}, {"/r/sub/deep.txt", "/r/notes.md"}, 4},
        {{{"SortBy", "size"}, {"QueryFrom", 3}}, {"/r/report.txt"}, 4},
        {{{"QueryFrom", 1}, {"QueryCount", 1}, {"SkipHidden", true}}, {"/r/sub/deep.txt"}, 3},
    };
    for (const Case& c : cases) {
        const nlohmann::json answer = Ask(c.members, words.get());
        EXPECT_EQ(Names(answer), c.names) << c.members.dump();
        EXPECT_EQ(answer["count"], c.count) << c.members.dump();
        EXPECT_EQ(answer.value("Content", false), true) << c.members.dump();
    }
}

TEST_F(ContentSearchTest, EachResultHasItsSnippetAndMarks) {
    const nlohmann::json answer = Ask({{"QueryCount", 1}}, words.get());
    ASSERT_EQ(answer["results"].size(), 1u);
    const auto& item = answer["results"][0];
    EXPECT_EQ(item["Snippet"], "The budget for <script>alert(1)</script> next year: budget, budget.");
    // Each mark is a start and a length within the snippet: "budget" begins at 4, 52 and 60 and is
    // 6 long. The snippet itself keeps the document's markup as written, so the marks are not
    // mixed into the text.
    EXPECT_EQ(item["Marks"], nlohmann::json::parse("[[4,6],[52,6],[60,6]]"));
}

TEST_F(ContentSearchTest, WithoutAStoreItIsANameSearch) {
    const nlohmann::json answer = Ask(nlohmann::json::object(), nullptr);
    // The missing member is how the asker learns that contents were not searched.
    EXPECT_FALSE(answer.contains("Content"));
    EXPECT_EQ(answer["count"], 0);  // no name holds "budget"
    EXPECT_FALSE(Ask({{"QueryStr", "report"}}, nullptr).contains("Content"));
}

}  // namespace
