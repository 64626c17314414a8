// SPDX-License-Identifier: GPL-3.0-or-later
// The XML tokens of well-formed and hostile parts.

#include "quarnel/extract/XmlTokenizer.h"

#include <gtest/gtest.h>

#include <string>

namespace quarnel::extract {
namespace {

// Every token as one line: "<name", "</name", "'text'", "!error".
std::string Tokens(std::string_view xml, std::size_t maxDepth = 256) {
    XmlTokenizer tokens(xml, maxDepth);
    std::string all;
    // The loop relies on Next reaching End or Error, the only two tokens that leave it.
    for (;;) {
        switch (tokens.Next()) {
        case XmlToken::StartTag: all += "<" + std::string(tokens.Name()) + " "; break;
        case XmlToken::EndTag: all += "</" + std::string(tokens.Name()) + " "; break;
        case XmlToken::Text: all += "'" + tokens.Text() + "' "; break;
        case XmlToken::End: return all;
        case XmlToken::Error: return all + "!" + tokens.Error();
        }
    }
}

TEST(XmlTokenizer, TokensOfADocument) {
    struct Case {
        const char* Xml;
        const char* Tokens;
    };
    // An empty element gives a start and an end tag, so <b/> reads like <b></b>. Entities declared
    // in a DOCTYPE are not expanded and &boom; stays as written, so declarations cannot multiply
    // the text. References to 0 or beyond Unicode become U+FFFD. Tokens before an error are still
    // delivered, as "unclosed " shows.
    const Case cases[] = {
        {"<?xml version=\"1.0\"?><a x=\"1>2\"><b/>t&amp;&lt;&#x4E2D;&#25991;</a>",
         "<a <b </b 't&<\xE4\xB8\xAD\xE6\x96\x87' </a "},
        {"<a><![CDATA[<not> &amp; a tag]]><!-- <b> --></a>", "<a '<not> &amp; a tag' </a "},
        {"<!DOCTYPE a [<!ENTITY boom \"BOOM\"> <!ELEMENT a ANY>]><a>&boom;</a>", "<a '&boom;' </a "},
        {"<!DOCTYPE html><p>x</p>", "<p 'x' </p "},
        {"<a>unclosed <b", "<a 'unclosed ' !unterminated tag"},
        {"<a><!-- never", "<a !unterminated comment"},
        {"<a><![CDATA[ never", "<a !unterminated CDATA section"},
        {"<>", "!tag without a name"},
        {"&#0;&#xFFFFFFFF;&bogus;", "'\xEF\xBF\xBD\xEF\xBF\xBD&bogus;' "},
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.Xml), c.Tokens) << c.Xml;
}

TEST(XmlTokenizer, DepthBeyondTheLimitIsAnError) {
    std::string deep;
    for (int i = 0; i < 100000; ++i) deep += "<d>";
    const std::string tokens = Tokens(deep, 256);
    // Only the presence of the error is checked, since the start tags up to the limit come before
    // it.
    EXPECT_NE(tokens.find("!elements nested deeper than the limit"), std::string::npos);
    std::string flat;  // empty elements and closed ones add no depth
    for (int i = 0; i < 1000; ++i) flat += "<d/><e></e>";
    // At most one element is open at a time here, so 2,000 elements pass under a limit of 2. A
    // depth count that missed an end tag, or the end of <d/>, would soon report an error.
    EXPECT_EQ(Tokens(flat, 2).find('!'), std::string::npos);
}

TEST(XmlTokenizer, ManySkippedDeclarationsInARow) {
    // These are 600,000 constructs in a row that yield no token. If Next called itself once for
    // each skipped one, the stack could overflow; it has to go on to <a/> within one call.
    std::string many;
    for (int i = 0; i < 200000; ++i) many += "<!-- c --><?pi?><!DOCTYPE x>";
    EXPECT_EQ(Tokens(many + "<a/>"), "<a </a ");
}

TEST(XmlTokenizer, Attributes) {
    XmlTokenizer tokens("<text:s text:c=\"3\" other='a&amp;b' bare/>", 8);
    // Asserted because the attribute lookups below read from the start tag that Next has just
    // returned.
    ASSERT_EQ(tokens.Next(), XmlToken::StartTag);
    EXPECT_EQ(tokens.Attribute("text:c"), "3");
    EXPECT_EQ(tokens.Attribute("other"), "a&b");
    // A lookup needs the full name with its prefix: "c" does not find text:c. The attribute
    // without a value does not disturb the others.
    EXPECT_EQ(tokens.Attribute("c"), std::nullopt);
    EXPECT_EQ(tokens.Attribute("missing"), std::nullopt);
}

}  // namespace
}  // namespace quarnel::extract
