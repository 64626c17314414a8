// The store on disk; a build without SQLite has none to test.
#ifdef VIREON_CONTENT_SEARCH
#include "quarnel/content/ContentIndex.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/CodePage.h"
#include "quarnel/Query.h"
#include "tests/support/TempFolder.h"

namespace quarnel::content {
namespace {

// Exercises the word store against a real database file in a temporary folder. Documents enter
// through Put or PutFailure, become searchable at Commit, and are read back as paths, snippets or
// stamps. Most tests share the index opened in SetUp; those that check what lasts on disk reset it
// and open the same file again. Find splits its text with SplitWords and sorts the paths, so its
// expected lists do not depend on ranking.
class ContentIndexTest : public ::testing::Test {
protected:
    void SetUp() override { index_ = OpenIndex(); }

    std::unique_ptr<ContentIndex> OpenIndex() {
        ContentOpen opened = ContentIndex::Open(file_);
        // An ASSERT cannot be used in a function that returns a value, so after a failure the
        // caller gets a null index.
        EXPECT_TRUE(opened.index) << opened.error;
        return std::move(opened.index);
    }

    void PutAll(const std::vector<std::pair<std::string, std::string>>& documents) {
        // The stamp is made of the text's length in bytes and a fixed 7.
        for (const auto& [path, text] : documents) index_->Put(path, {text.size(), 7}, text);
        index_->Commit();
    }

    // The paths found for a search text, sorted.
    std::vector<std::string> Find(const std::string& text, bool anyWord = false) {
        std::vector<std::string> paths = index_->Search({SplitWords(text), anyWord});
        std::sort(paths.begin(), paths.end());
        return paths;
    }

    // The folder comes first because file_ is built from it, and because members are destroyed in
    // reverse: the index closes its file before the folder goes.
    testsupport::TempFolder folder_;
    const std::string file_ = folder_ / "words.db";
    std::unique_ptr<ContentIndex> index_;
};

TEST_F(ContentIndexTest, FindsWordsPhrasesAndChinese) {
    PutAll({{"/d/de.txt", "Über die STRASSE gehen wir. Café au lait."},
            {"/d/zh.txt", "我们明天去北京开会。"},
            {"/d/ny.txt", "Flights to New York are late"},
            {"/d/york.txt", "York has a new bridge"},
            {"/d/star.txt", "a star is near"}});
    // Unquoted, "new york" is two words that may stand anywhere, so "York has a new bridge"
    // matches as well; in quotes it is one phrase and only the flights text has it. With anyWord,
    // one of the words is enough.
    struct Case {
        std::string text;
        bool anyWord;
        std::vector<std::string> found;
    } cases[] = {
        {"strasse", false, {"/d/de.txt"}},
        {"uber CAFÉ", false, {"/d/de.txt"}},
        {"北京", false, {"/d/zh.txt"}},
        {"北京开会", false, {"/d/zh.txt"}},
        {"开会北京", false, {}},  // the pairs, but not in this order
        {"\"new york\"", false, {"/d/ny.txt"}},
        {"new york", false, {"/d/ny.txt", "/d/york.txt"}},
        {"york flights", false, {"/d/ny.txt"}},
        {"york flights", true, {"/d/ny.txt", "/d/york.txt"}},
        {"bridge 北京", true, {"/d/york.txt", "/d/zh.txt"}},
        {"stras", false, {}},  // whole words only
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.text, c.anyWord), c.found) << c.text;
}

TEST_F(ContentIndexTest, QuerySyntaxIsTakenLiterally) {
    PutAll({{"/d/star.txt", "a star is near the column"}, {"/d/other.txt", "AND OR NOT words"}});
    struct Case {
        std::string text;
        std::vector<std::string> found;
    } cases[] = {
        {"NEAR( star*", {"/d/star.txt"}},
        {"text:near", {}},  // no column name: the phrase "text near"
        {"and or not", {"/d/other.txt"}},
        {"star AND nothing", {}},
        {"\"star near", {}},  // an unclosed quote: the rest is one phrase
        {"* ^ - + ( ) \"\" : {}", {}},
        {"'); DROP TABLE documents; --", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Find(c.text), c.found) << c.text;
    // When any word is enough, a text may find one or both of the documents, so only the upper
    // bound is checked.
    for (const Case& c : cases) EXPECT_EQ(Find(c.text, true).size() <= 2, true) << c.text;
    EXPECT_EQ(index_->Stamps().size(), 2u);  // nothing was dropped
}

TEST_F(ContentIndexTest, SnippetMarksTheWordInUtf16Units) {
    // The emoji takes four bytes in UTF-8 but two UTF-16 units, so a mark counted in bytes or in
    // characters would miss the word.
    std::string text = "前言 😀 The quick brown fox; ";
    // Fifty times 18 characters put 900 between the two words, far more than one snippet holds, so
    // the snippet has to be cut around the match.
    for (int i = 0; i < 50; ++i) text += "filler words here ";
    text += "the needle is here, then more filler.";
    PutAll({{"/d/a.txt", text}});
    for (const std::string query : {"quick", "needle"}) {
        const Snippet s = index_->SnippetOf({{query}, false}, "/d/a.txt");
        const std::u16string units = platform::Utf8ToUtf16Lenient(s.text);
        ASSERT_EQ(s.marks.size(), 1u) << query << ": " << s.text;
        EXPECT_EQ(units.substr(s.marks[0].start, s.marks[0].length), platform::Utf8ToUtf16Lenient(query));
        EXPECT_LE(units.size(), 202u);
    }
    const Snippet zh = [&] {
        PutAll({{"/d/zh.txt", "😀我们明天去北京开会"}});
        return index_->SnippetOf({{"北京开会"}, false}, "/d/zh.txt");
    }();
    ASSERT_EQ(zh.marks.size(), 1u);
    // Two units for the emoji and five for the characters before the match give start 7; the four
    // characters found come as a single mark.
    EXPECT_EQ(zh.marks[0], (Mark{7, 4}));  // the emoji is two units
    EXPECT_TRUE(index_->SnippetOf({{"absent"}, false}, "/d/a.txt").text.empty());
}

TEST_F(ContentIndexTest, StampsOfAPlaceAreItAndWhatIsBelowIt) {
    PutAll({{"/d/a", "x"},
            {"/d/a/b.txt", "x"},
            {"/d/a/c/d.txt", "x"},
            {"/d/a-b.txt", "x"},
            {"/d/ab.txt", "x"},
            {"/d/a0.txt", "x"},
            {"/e.txt", "x"}});
    // In byte order "-" comes before "/" and "0" right after it, so /d/a-b.txt and /d/a0.txt are
    // close neighbours of what lies below /d/a, and a bare prefix test would wrongly take them in.
    // The root "/" already ends in a slash and must still cover every path.
    const struct {
        std::string place;
        std::vector<std::string> held;
    } cases[] = {
        {"/d/a", {"/d/a", "/d/a/b.txt", "/d/a/c/d.txt"}},
        {"/d/a/c", {"/d/a/c/d.txt"}},
        {"/d/a-b.txt", {"/d/a-b.txt"}},
        {"/d/a/none", {}},
        {"/", {"/d/a", "/d/a-b.txt", "/d/a/b.txt", "/d/a/c/d.txt", "/d/a0.txt", "/d/ab.txt", "/e.txt"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> held;
        for (const auto& [path, stamp] : index_->Stamps(c.place)) held.push_back(path);
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, c.held) << c.place;
    }
}

TEST_F(ContentIndexTest, PutReplacesRemoveDropsFailuresNeverMatch) {
    PutAll({{"/d/a.txt", "alpha"}, {"/d/b.txt", "beta"}});
    index_->Put("/d/a.txt", {5, 9}, "gamma");
    index_->Remove("/d/b.txt");
    // The message contains "alpha" on purpose: the empty result below shows that neither the
    // replaced text nor a failure's message is searched.
    index_->PutFailure("/d/c.pdf", {3, 4}, "alpha: encrypted");
    index_->Commit();
    EXPECT_EQ(Find("alpha"), std::vector<std::string>{});
    EXPECT_EQ(Find("gamma"), std::vector<std::string>{"/d/a.txt"});
    EXPECT_EQ(Find("beta"), std::vector<std::string>{});
    EXPECT_EQ(Find("encrypted"), std::vector<std::string>{});
    index_->PutFailure("/d/a.txt", {6, 9}, "gone bad");  // a document that fails later loses its words
    index_->Commit();
    EXPECT_EQ(Find("gamma"), std::vector<std::string>{});

    // Reset first, since a plain assignment would open the file a second time before closing the
    // first index.
    index_.reset();
    index_ = OpenIndex();
    const auto stamps = index_->Stamps();
    // Failures keep their stamps, so a.txt and c.pdf are both held; only the removed b.txt is
    // gone.
    EXPECT_EQ(stamps.size(), 2u);
    EXPECT_EQ(stamps.at("/d/a.txt"), (ContentStamp{6, 9}));
    EXPECT_EQ(stamps.at("/d/c.pdf"), (ContentStamp{3, 4}));
    // A document that failed before can be stored again, and its words last through another
    // reopening.
    index_->Put("/d/a.txt", {1, 1}, "delta");
    index_->Commit();
    index_.reset();
    index_ = OpenIndex();
    EXPECT_EQ(Find("delta"), std::vector<std::string>{"/d/a.txt"});
}

TEST_F(ContentIndexTest, SearchesSeeTheLastCommitWhileABatchIsOpen) {
    PutAll({{"/d/a.txt", "committed words"}});
    index_->Put("/d/b.txt", {1, 1}, "pending words");  // the batch stays open
    // Even the index object that holds the open batch does not find its words yet.
    EXPECT_EQ(Find("words"), std::vector<std::string>{"/d/a.txt"});
    index_->Commit();
    EXPECT_EQ(Find("words"), (std::vector<std::string>{"/d/a.txt", "/d/b.txt"}));
}

TEST_F(ContentIndexTest, RanksTheDocumentWithMoreOfTheWordFirst) {
    PutAll({{"/d/once.txt", "apple and many other words about fruit in general"},
            {"/d/often.txt", "apple apple apple apple"}});
    // Calls Search directly, because Find would sort the ranking away.
    EXPECT_EQ(index_->Search({{"apple"}, false}), (std::vector<std::string>{"/d/often.txt", "/d/once.txt"}));
}

TEST_F(ContentIndexTest, OtherFilesAreReportedOrRebuilt) {
    index_.reset();
    testsupport::TempFolder other;
    // 4096 bytes without an SQLite header: this is reported as an error, not replaced by a new
    // store.
    const std::string junk = other.Write("junk.db", std::string(4096, 'j'));
    ContentOpen broken = ContentIndex::Open(junk);
    EXPECT_FALSE(broken.index);
    EXPECT_NE(broken.error.find("broken"), std::string::npos) << broken.error;

    sqlite3* db = nullptr;
    const std::string old = other / "old.db";
    ASSERT_EQ(sqlite3_open(old.c_str(), &db), SQLITE_OK);
    // A valid database with another user_version and a documents table of a different shape. It is
    // rebuilt, so the row 'x' must not show up among the stamps.
    sqlite3_exec(db, "CREATE TABLE documents(path TEXT); INSERT INTO documents VALUES('x'); PRAGMA user_version = 99",
                 nullptr, nullptr, nullptr);
    sqlite3_close(db);
    ContentOpen rebuilt = ContentIndex::Open(old);
    ASSERT_TRUE(rebuilt.index) << rebuilt.error;
    EXPECT_TRUE(rebuilt.rebuilt);
    EXPECT_TRUE(rebuilt.index->Stamps().empty());
    // Storing and finding a document shows that the rebuilt tables work and are not merely empty.
    rebuilt.index->Put("/x", {1, 1}, "fresh");
    rebuilt.index->Commit();
    EXPECT_EQ(rebuilt.index->Search({{"fresh"}, false}).size(), 1u);

    EXPECT_FALSE(ContentIndex::Open(other / "no/such/folder/x.db").index);

    // Another program holds the file locked (beyond the wait for a lock).
    const std::string held = other / "held.db";
    ASSERT_EQ(sqlite3_open(held.c_str(), &db), SQLITE_OK);
    // The transaction is never committed, so the lock lasts until sqlite3_close; Open therefore
    // has to run before that call.
    ASSERT_EQ(sqlite3_exec(db, "BEGIN EXCLUSIVE; CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
    ContentOpen locked = ContentIndex::Open(held);
    sqlite3_close(db);
    EXPECT_FALSE(locked.index);
    EXPECT_NE(locked.error.find("locked"), std::string::npos) << locked.error;
}

}  // namespace
}  // namespace quarnel::content
#endif
