// Header lines and their "name=value" parameters.

#include "server/net/HeaderParams.h"

#include <gtest/gtest.h>

namespace {

// Checks the string functions behind header lines: cleaning a line around its first colon, and
// reading, replacing and quoting parameters. NormalizeHeaderLine, NextParam and SetParam change
// the string they are given, so the cases hand them variables.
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
    std::string s = R"(form-data; name="field"; filename="a\"b.txt", x = y)";
    std::string n, v;
    // NextParam cuts the item it returns off the front of s, so repeated calls walk the list until
    // s is empty. A bare word has a value and an empty name.
    ASSERT_TRUE(NextParam(s, n, v));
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
    EXPECT_EQ(GetParam(list, "FILENAME"), R"(C:\dir"x.bin)");
    EXPECT_EQ(GetParam(list, "name"), "f");
    EXPECT_EQ(GetParam(list, "missing"), "");
    // Without a closing quote the value runs to the end of the text.
    EXPECT_EQ(GetParam(R"(a="unclosed)", "a"), "unclosed");
}

TEST(Params, SetParam) {
    std::string v = "multipart/form-data; boundary=abc; charset=x";
    SetParam(v, "boundary", "y");
    EXPECT_EQ(v, R"(multipart/form-data; boundary="y"; charset=x)");
    v = "multipart/mixed";
    SetParam(v, "boundary", "y");
    EXPECT_EQ(v, R"(multipart/mixed; boundary="y")");
    v = "a; BOUNDARY=1; boundary=2";
    // Only the first match is replaced, whatever its case, and it takes the caller's spelling. The
    // quote and the backslash each gain a backslash.
    SetParam(v, "boundary", R"(q"\)");
    EXPECT_EQ(v, R"(a; boundary="q\"\\"; boundary=2)");
}

TEST(Quoting, QuoteAndNeedsQuoting) {
    EXPECT_EQ(QuoteString(R"(a"b\c)"), R"("a\"b\\c")");
    EXPECT_TRUE(NeedsQuoting(""));
    EXPECT_TRUE(NeedsQuoting("a b"));
    EXPECT_TRUE(NeedsQuoting("a=b"));
    EXPECT_TRUE(NeedsQuoting("a;b"));
    EXPECT_TRUE(NeedsQuoting("a,b"));
    EXPECT_TRUE(NeedsQuoting("a\"b"));
    EXPECT_FALSE(NeedsQuoting("abc/123"));
}

}  // namespace
