// Name patterns: globs, words and the folding they compare in, and the words
// and folder lists a query document's texts are split into.

#include "quarnel/Match.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quarnel/Fold.h"
#include "quarnel/Query.h"

using namespace quarnel;

namespace {

using V = std::vector<std::string>;

TEST(QuarnelMatching, GlobsWordsAndFolding) {
    EXPECT_TRUE(GlobMatch("*.pdf", "a.pdf"));
    EXPECT_FALSE(GlobMatch("*.pdf", "a.pdf.txt"));
    EXPECT_TRUE(GlobMatch("a*b*c", "axxbyyc"));
    EXPECT_FALSE(GlobMatch("a*b*c", "axxbyy"));
    EXPECT_TRUE(GlobMatch("?rger.txt", "\xC3\xA4rger.txt"));  // ? is one character, not one byte
    EXPECT_TRUE(GlobMatch("*", ""));
    // The same through query words, which match "*"-only patterns piece by piece.
    struct GlobCase {
        const char* pattern;
        const char* text;
        bool match;
    } globs[] = {{"*.pdf", "a.pdf", true},
                 {"*.pdf", "a.pdf.txt", false},
                 {"a*b*c", "axxbyyc", true},
                 {"a*b*c", "axxbyy", false},
                 {"ab*ba", "aba", false},
                 {"ab*ba", "abba", true},
                 {"*", "", true},
                 {"a*", "a", true},
                 {"*b*", "abc", true},
                 {"x*y", "xy", true},
                 {"x**y", "x-y", true},
                 {"?rger.txt", "\xC3\xA4rger.txt", true}};
    for (const GlobCase& g : globs) {
        Query q = ParseQuery(nlohmann::json{{"cmd", 69633}, {"QueryStr", g.pattern}, {"CaseSensitive", true}}.dump());
        ASSERT_EQ(q.words.size(), 1u);
        EXPECT_EQ(PatternMatches(q.words[0], g.text, false), g.match) << g.pattern << " " << g.text;
    }
    EXPECT_TRUE(ContainsWord("my report.txt", "report", true));
    EXPECT_FALSE(ContainsWord("reports.txt", "report", true));
    EXPECT_TRUE(ContainsWord("reports report", "report", true));  // a later occurrence counts
    EXPECT_EQ(Fold("\xC3\x84\xC3\x96\xD0\x96\xCE\xA3"
                   "ABC\xE4\xB8\xAD"),
              "ao\xD0\xB6\xCF\x83"  // accents go with the case
              "abc\xE4\xB8\xAD");
    EXPECT_EQ(SplitWords("  a \"b c\"  d"), V({"a", "b c", "d"}));
    EXPECT_EQ(SplitFolders("/a//b/;relative;;/c/./d/../e;/a/b"), V({"/a/b", "/c/e"}));
}

}  // namespace
