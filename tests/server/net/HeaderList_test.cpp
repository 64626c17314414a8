// Header lists and cookies.

#include "server/net/HeaderList.h"

#include <gtest/gtest.h>

namespace {

// Drives header lists and cookies in memory: each case builds them from literal lines, then
// compares stored text, looked-up values or the serialized form. Lines are normalized on the way
// in, so the expected text is the cleaned form of the input. The cookie cases build on the lists,
// reading cookies out of header lines and writing them back as lines. Steps within a case often
// share one object, so their order matters.
TEST(HeaderList, AppendNormalizesAndFolds) {
    THeaderList h;
    EXPECT_EQ(h.Add("Content-length:123"), 0);
    EXPECT_EQ(h[0], "Content-length: 123");
    EXPECT_EQ(h.GetHeader("Content-Length"), "123");
    // An empty line is refused with -1 and takes no slot, so the next header gets index 1.
    EXPECT_EQ(h.Add(""), -1);
    EXPECT_EQ(h.Add("X-A: 1"), 1);
    EXPECT_EQ(h.Add(" 2"), 1);  // continuation of the last header
    // The fold stays in the value as CR LF and the blank; it is not joined into "1 2".
    EXPECT_EQ(h.GetHeader("x-a"), "1\r\n 2");
    EXPECT_EQ(h.Count(), 2);

    // With no header to continue, a line that starts with a blank becomes an entry of its own and
    // is trimmed.
    THeaderList empty;
    EXPECT_EQ(empty.Add(" 2"), 0);
    EXPECT_EQ(empty[0], "2");

    // Insert moves "Content-length: 123" from index 0 to 1, which is the entry Put then replaces.
    // Both normalize their line.
    h.Insert(0, "First :x ");
    h.Put(1, "Content-length:7");
    EXPECT_EQ(h.Text(), "First: x\r\nContent-length: 7\r\nX-A: 1\r\n 2\r\n");
}

TEST(HeaderList, LookupNeedsTheColonRightAfterTheName) {
    THeaderList h;
    h.Add("Hostname: x");
    h.Add("no colon here");
    h.Add("Host: a");
    h.Add("host: b");
    // "Hostname: x" starts with "Host" too, but the next character is "n" and not the colon, so
    // the search goes on to index 2.
    EXPECT_EQ(h.IndexOfHeader("Host"), 2);
    EXPECT_EQ(h.GetHeader("HOST"), "a");  // only the first is seen
    EXPECT_EQ(h.IndexOfHeader("no colon here"), -1);
    EXPECT_EQ(h.IndexOfHeader(""), -1);
    EXPECT_EQ(h.GetHeader("Missing"), "");
    EXPECT_EQ(h.HeaderValueAt(0), "x");
    // Without a colon there is no name to cut off, and the whole line comes back.
    EXPECT_EQ(h.HeaderValueAt(1), "no colon here");
}

TEST(HeaderList, SetAndRemove) {
    THeaderList h;
    h.Add("Set-Cookie: a=1");
    h.Add("Other: x");
    h.Add("Set-Cookie: b=2");
    // The value is trimmed, the name is written in the caller's spelling, and the line keeps its
    // place in the list.
    h.SetHeader("set-cookie", " c=3 ");
    EXPECT_EQ(h.Text(), "set-cookie: c=3\r\nOther: x\r\nSet-Cookie: b=2\r\n");  // only the first replaced
    h.SetHeader("New", "v");
    EXPECT_EQ(h[3], "New: v");
    h.SetHeader("Set-Cookie", "");  // empty value removes every line
    EXPECT_EQ(h.Text(), "Other: x\r\nNew: v\r\n");
    // The result tells whether a line was removed; the empty value above already took both
    // Set-Cookie lines.
    EXPECT_FALSE(h.RemoveHeader("Set-Cookie"));
    EXPECT_TRUE(h.RemoveHeader("new"));
    h.AddHeader("A", "");  // nothing for an empty value
    h.AddHeader("A", " 1 ");
    EXPECT_EQ(h.Text(), "Other: x\r\nA: 1\r\n");
}

TEST(HeaderList, ValuesAndTokens) {
    THeaderList h;
    h.Add("Connection: Keep-Alive, Upgrade");
    h.Add("Accept: a, \"b,c\" , ,d");
    h.Add("Accept: e");
    EXPECT_TRUE(h.HasToken("Connection", "keep-alive"));
    EXPECT_TRUE(h.HasToken("connection", "UPGRADE"));
    EXPECT_FALSE(h.HasToken("Connection", "close"));
    std::vector<std::string> items;
    // Items from both Accept lines come in one walk. A comma inside quotes does not split, and the
    // blank item before "d" is skipped. Returning false asks for the next item.
    h.ForEachValue("Accept", "arg", [&](const std::string& item, const std::string& arg) {
        EXPECT_EQ(arg, "arg");
        items.push_back(item);
        return false;
    });
    EXPECT_EQ(items, (std::vector<std::string>{"a", "\"b,c\"", "d", "e"}));
    items.clear();
    h.ForEachValue("Accept", "", [&](const std::string& item, const std::string&) {
        items.push_back(item);
        return item == "\"b,c\"";  // stops the walk
    });
    EXPECT_EQ(items.size(), 2u);

    // The name must end where the token ends: "=" ends it, so "close=1" counts, but the "d" of
    // "closed" does not.
    const std::pair<std::string, bool> closes[] = {{"Connection: Close", true},
                                                   {"Connection: foo, close", true},
                                                   {"Connection: close=1", true},
                                                   {"Connection: closed", false}};
    for (const auto& [line, expected] : closes) {
        THeaderList c;
        c.Add(line);
        EXPECT_EQ(c.HasToken("Connection", "close"), expected) << line;
    }
}

TEST(HeaderList, HeaderParams) {
    THeaderList h;
    h.Add("Content-Disposition: form-data; name=\"f\"; filename=\"x.bin\"");
    EXPECT_EQ(h.GetHeaderParam("content-disposition", "FILENAME"), "x.bin");
    EXPECT_EQ(h.GetHeaderParam("Missing", "a"), "");
    h.SetHeaderParam("Content-Disposition", "filename", "y z");
    EXPECT_EQ(h.GetHeader("Content-Disposition"), "form-data; name=\"f\"; filename=\"y z\"");
    // A missing header is created with the parameter alone. An empty value is written as "" here,
    // whereas SetHeader takes an empty value as removal.
    h.SetHeaderParam("Content-Type", "boundary", "");
    EXPECT_EQ(h.GetHeader("Content-Type"), "boundary=\"\"");
}

TEST(Cookies, ParseCookie) {
    THttpCookie c;
    // The first pair that is not an attribute names the cookie, so the later "other=1" changes
    // nothing. Attributes are recognized with a leading "$" and without.
    EXPECT_TRUE(c.ParseCookie("$Version=1; sid=abc; $Path=/; Domain=x.org; secure; other=1"));
    EXPECT_EQ(c.Name, "sid");
    EXPECT_EQ(c.Value, "abc");
    EXPECT_EQ(c.Version, "1");
    EXPECT_EQ(c.Path, "/");
    EXPECT_EQ(c.Domain, "x.org");
    EXPECT_TRUE(c.Secure);

    THttpCookie q;
    // The ";" inside the quotes does not end the pair, and the comma in the date does not cut
    // Expires short.
    EXPECT_TRUE(q.ParseCookie("n=\"a;b\"; expires=Sun, 06 Nov 1994 08:49:37 GMT"));
    EXPECT_EQ(q.Value, "\"a;b\"");  // quotes kept
    EXPECT_EQ(q.Expires, "Sun, 06 Nov 1994 08:49:37 GMT");

    THttpCookie none;
    // An attribute alone names no cookie, so there is nothing to return.
    EXPECT_FALSE(none.ParseCookie("$Path=/"));
    EXPECT_FALSE(none.ParseCookie(" ; "));
}

TEST(Cookies, FormatCookie) {
    using namespace std::string_literals;  // "..."s: GCC 12 at -O3 warns of plain literals here (a false -Wrestrict)
    THttpCookie c;
    c.Name = "sid"s;
    c.Value = "a b"s;
    c.Path = "/"s;
    c.Secure = true;
    EXPECT_EQ(c.FormatCookie(), "sid=\"a b\"; Path=/; secure");
    c.Value = "v"s;
    c.Version = "1"s;
    c.Domain = "example.org"s;
    c.MaxAge = "60"s;
    c.Comment = "hi there"s;
    c.Expires = "never written"s;
    c.Secure = false;
    // Attributes come out in a fixed order, not the order of assignment, and only a value that
    // needs quotes gets them. Expires is set but left out.
    EXPECT_EQ(c.FormatCookie(), "sid=v; Version=1; Path=/; Domain=example.org; Max-Age=60; Comment=\"hi there\"");
    THttpCookie empty;
    empty.Name = "gone"s;
    empty.Path = "/p"s;
    EXPECT_EQ(empty.FormatCookie(), "Path=/p");  // an empty value loses its pair
}

TEST(Cookies, ReadAndWriteHeaders) {
    THeaderList req;
    req.Add("Cookie: a=1; b=2");
    req.Add("Cookie: c=3, d=4");
    THttpCookies cookies;
    // Commas separate cookies while semicolons separate the parts of one, so "b=2" is read as a
    // part of "a" and is no cookie of its own: two lines give three cookies.
    cookies.ReadCookieHeaders(req);
    ASSERT_EQ(cookies.Count(), 3);
    EXPECT_EQ(cookies[0].Name, "a");
    EXPECT_EQ(cookies[0].Value, "1");
    EXPECT_EQ(cookies[1].Name, "c");
    EXPECT_EQ(cookies[2].Name, "d");

    THeaderList resp;
    resp.Add("Set-Cookie: x=1; Path=/a");
    resp.Add("Set-Cookie2: y=2");
    // Reading starts the collection afresh: the three request cookies are gone and two remain.
    cookies.ReadSetCookieHeaders(resp);
    ASSERT_EQ(cookies.Count(), 2);
    EXPECT_EQ(cookies[0].Path, "/a");
    EXPECT_EQ(cookies[1].Name, "y");

    // Writing replaces every Set-Cookie line with the collection's.
    resp.Add("Set-Cookie: stale=1");
    cookies[1].Domain = "own.org";
    // The host and path fill only empty fields: "x" keeps /a and gets host.org, "y" gets /dir and
    // keeps own.org. The Set-Cookie2 line is left alone, and the new lines follow it.
    cookies.WriteSetCookieHeaders(resp, "host.org", "/dir");
    EXPECT_EQ(resp.Text(),
              "Set-Cookie2: y=2\r\n"
              "Set-Cookie: x=1; Path=/a; Domain=host.org\r\n"
              "Set-Cookie: y=2; Path=/dir; Domain=own.org\r\n");
    EXPECT_EQ(cookies[0].Domain, "host.org");  // the defaults stay in the objects

    THttpCookies none;
    // An empty collection still clears the old Set-Cookie lines.
    none.WriteSetCookieHeaders(resp, "h", "/");
    EXPECT_EQ(resp.IndexOfHeader("Set-Cookie"), -1);
}

TEST(Cookies, CookieBasePath) {
    const std::pair<std::string, std::string> cases[] = {
        {"/dir/sub/page.html?x=/a", "/dir/sub"}, {"/page.html", "/"},  {"/", "/"},        {"", "/"},
        {"http://host:80/dir/x", "/dir"},        {"http://host", "/"}, {"/dir/", "/dir"},
    };
    // The query goes first, or the "/" in "?x=/a" would count as the last one. The path is then
    // cut at its last slash, but never to less than "/".
    for (const auto& [in, out] : cases) EXPECT_EQ(CookieBasePath(in), out) << in;
}

}  // namespace

namespace {

TEST(HeaderList, FoldingMatchesNormalizingTheJoinedLine) {
    // Folding must give what normalizing the joined line gives, whatever the
    // last line looks like.
    const std::pair<std::string, std::string> cases[] = {
        {"X-A: 1", " 2  "},
        {"X-A: 1", "   "},
        {"X-A:", " 2"},
        {"no colon", " a: b"},
    };
    for (const auto& [first, more] : cases) {
        THeaderList h;
        h.Add(first);
        h.Add(more);
        THeaderList reference;
        reference.Add(first);
        // Put normalizes the joined text as a whole, which gives the result that Add has to reach
        // by folding.
        reference.Put(0, reference[0] + "\r\n" + more);
        EXPECT_EQ(h[0], reference[0]) << first << "|" << more;
        EXPECT_EQ(h.Count(), 1);
    }
}

}  // namespace
