// SPDX-License-Identifier: GPL-3.0-or-later
// Markdown keeps its words and drops link targets and inline tags.

#include "quarnel/extract/Markdown.h"

#include <gtest/gtest.h>

#include "quarnel/extract/Extract.h"

namespace quarnel::extract {
namespace {

// Sends Markdown through ExtractText by its .md name and checks which characters survive. Link and
// image labels stay without their targets, a reference definition loses its whole line, and a
// bracket that never closes goes without taking the words after it.
TEST(Markdown, KeepsWordsDropsTargetsAndTags) {
    const char* document =
        "# Title\n"
        "See [the guide](https://example.com/secret-path) and ![a diagram](img/flow.png).\n"
        "Inline <span class=\"x\">markup</span> goes.\n"
        "[ref]: https://example.com/reference-target\n"
        "A [ref] link stays.\n"
        "Open [bracket never closes and 3 < 4\n";
    const ExtractResult result = ExtractText(document, "README.md");
    EXPECT_EQ(result.Status, ExtractStatus::Ok);
    EXPECT_EQ(result.Text,
              "# Title\nSee the guide and a diagram.\nInline markup goes.\nA ref link stays.\n"
              "Open bracket never closes and 3 < 4");
}

TEST(Markdown, LongLineOfOpenersStaysLinear) {
    std::string line;
    // The 800,000 characters open parentheses and angle brackets that never close. A search to the
    // end of the line at each opener would take quadratic time, which shows here as a very long
    // run.
    for (int i = 0; i < 200000; ++i) line += "](<a";
    const ExtractResult result = ExtractText(line, "x.md");
    EXPECT_EQ(result.Status, ExtractStatus::Ok);
}

}  // namespace
}  // namespace quarnel::extract
