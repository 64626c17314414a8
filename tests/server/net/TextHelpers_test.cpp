// Cutting, trimming and joining the engine's byte strings.

#include "server/net/TextHelpers.h"

#include <gtest/gtest.h>

namespace {

struct ItemCase {
    std::string input;
    char sep;
    std::vector<std::string> items;
};

TEST(SplitItem, CutsListsHonouringQuotes) {
    // Quotes stay in the items while outer blanks go. A run of separators after an item counts as
    // one, yet a leading separator still yields an empty first item.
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
        // SplitItem takes each item off the front of its argument, so the loop eats a copy and
        // c.input stays whole for the failure message.
        std::string s = c.input;
        std::vector<std::string> got;
        while (!s.empty()) got.push_back(SplitItem(s, c.sep));
        EXPECT_EQ(got, c.items) << c.input;
    }
}

TEST(Fetch, CutsAtSeparator) {
    std::string s = " a : b : c ";
    EXPECT_EQ(Fetch(s, ":", true), "a");
    // With trimming on, the remainder loses its outer blanks too.
    EXPECT_EQ(s, "b : c");
    s = "ab--cd";
    EXPECT_EQ(Fetch(s, "--", false), "ab");
    EXPECT_EQ(s, "cd");
    // Without a separator the whole rest is returned and the source emptied.
    EXPECT_EQ(Fetch(s, "--", false), "cd");
    EXPECT_EQ(s, "");
}

TEST(TrimmedCopy, TrimsTheRange) {
    EXPECT_EQ(TrimmedCopy("  ab c \t", 0, 100), "ab c");
    EXPECT_EQ(TrimmedCopy("x  ab  y", 1, 6), "ab");
    EXPECT_EQ(TrimmedCopy("   ", 0, 3), "");
    // Control characters at the ends are trimmed like blanks.
    std::string s = std::string("\x01 z \x1f", 5);
    TrimInPlace(s);
    EXPECT_EQ(s, "z");
}

TEST(JoinList, PutsTheSeparatorBetweenItems) {
    EXPECT_EQ(JoinList({}, "; "), "");
    EXPECT_EQ(JoinList({"a", "b", "c"}, "; "), "a; b; c");
}

}  // namespace
