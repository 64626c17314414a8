// SPDX-License-Identifier: GPL-3.0-or-later
// HTML: what is text, what is not, and broken markup.

#include "quarnel/extract/Html.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"

namespace quarnel::extract {
namespace {

// Passes small pages to ExtractText under the name page.html and compares status and text. Tags
// such as p, div and br end up as one newline, while inline tags join their words, so "bold" and
// "word" give "boldword". Broken markup still reports Ok with the text found before it.
TEST(Html, TextOfAPage) {
    struct Case {
        const char* Html;
        const char* Text;
    };
    // A reference needs a known name and its semicolon: &unknown; and the bare &amp stay as
    // written. The space and &nbsp; before x shrink to one space.
    const Case cases[] = {
        {"<html><head><title>Page</title><style>p { color: red }</style></head>"
         "<body><script>var hidden = '</p>';</script><p>First <b>bold</b>word</p><!-- secret --><div>Second</div>"
         "</body></html>",
         "Page\nFirst boldword\nSecond"},
        {"<p>caf&eacute; &amp; cr&#xE8;me &#169; &nbsp;x&unknown; &amp</p>",
         "caf\xC3\xA9 & cr\xC3\xA8me \xC2\xA9 x&unknown; &amp"},
        {"line<br>next<br/>last", "line\nnext\nlast"},
        {"<a href=\"x>y\" title='a > b'>link</a>", "link"},
        {"<SCRIPT>upper</SCRIPT>after", "after"},
        {"a < b and <p unterminated", "a < b and"},
        {"<!-- never closed", ""},
        {"<script>never closed", ""},
        {"  spaced \n\t out  ", "spaced out"},
    };
    for (const Case& c : cases) {
        const ExtractResult result = ExtractText(c.Html, "page.html");
        EXPECT_EQ(result.Status, ExtractStatus::Ok) << c.Html;
        EXPECT_EQ(result.Text, c.Text) << c.Html;
    }
}

}  // namespace
}  // namespace quarnel::extract
