#include "quarnel/content/WordTokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarnel::content {
namespace {

// Each token as "folded=original".
std::vector<std::string> Tokens(std::string_view text) {
    std::vector<std::string> out;
    ForEachWordToken(text, [&](const WordToken& t) {
        out.push_back(std::string(t.folded) + "=" + std::string(text.substr(t.begin, t.end - t.begin)));
        return true;
    });
    return out;
}

TEST(WordTokens, SplitsFoldsAndPairs) {
    struct Case {
        std::string text;
        std::vector<std::string> tokens;
    } cases[] = {
        {"Hello, World-42!", {"hello=Hello", "world=World", "42=42"}},
        {"Straße Café ÉTÉ", {"strasse=Straße", "cafe=Café", "ete=ÉTÉ"}},
        {"北京", {"北京=北京"}},
        {"去北京开会", {"去北=去北", "北京=北京", "京开=京开", "开会=开会"}},
        {"一 二", {"一=一", "二=二"}},                                             // a lone character stays single
        {"abc北京", {"abc=abc", "北京=北京"}},                                     // the scripts part
        {"東京。カタカナ", {"東京=東京", "カタ=カタ", "タカ=タカ", "カナ=カナ"}},  // CJK punctuation separates
        {"한국어", {"한국=한국", "국어=국어"}},
        {"a😀b “q” —", {"a=a", "b=b", "q=q"}},  // emoji and quotes separate
        {"x\xFF\xC3y", {"x=x", "y=y"}},        // broken UTF-8 separates
        {"", {}},
        {"  ,.;  ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST(WordTokens, StopsWhenAsked) {
    int seen = 0;
    ForEachWordToken("one two three 北京开会", [&](const WordToken&) { return ++seen < 2; });
    EXPECT_EQ(seen, 2);
}

}  // namespace
}  // namespace quarnel::content
