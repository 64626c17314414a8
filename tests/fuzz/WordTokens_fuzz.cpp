// SPDX-License-Identifier: GPL-3.0-or-later
// The tokenizer of document words and the snippet cut around matches, over
// arbitrary bytes; the first byte picks which. Tokens come in text order,
// each a non-empty folded word over a non-empty byte range inside the input;
// a snippet is well-formed UTF-8 and its marks lie inside it, sorted and
// apart.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/CodePage.h"
#include "quarnel/content/Snippet.h"
#include "quarnel/content/WordTokens.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace quarnel::content;

void CheckTokens(std::string_view text) {
    std::size_t lastBegin = 0;
    ForEachWordToken(text, [&](const WordToken& t) {
        FUZZ_CHECK(!t.folded.empty());
        FUZZ_CHECK(t.begin < t.end && t.end <= text.size());
        FUZZ_CHECK(t.begin >= lastBegin);
        lastBegin = t.begin;
        return true;
    });
}

void CheckSnippet(std::string_view text) {
    const Snippet s = MakeSnippet(text, 40);
    const auto units = platform::Utf8ToUtf16Strict(s.text);
    FUZZ_CHECK(units.has_value());
    std::size_t characters = 0;  // the window counts characters; an ellipsis may stand at each end
    for (char16_t u : *units) characters += u < 0xDC00 || u > 0xDFFF;
    FUZZ_CHECK(characters <= 42);
    std::uint32_t end = 0;
    for (const Mark& m : s.marks) {
        FUZZ_CHECK(m.length > 0 && m.start >= end);
        end = m.start + m.length;
        FUZZ_CHECK(end <= units->size());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    if (data[0] & 1)
        CheckSnippet(text);
    else
        CheckTokens(text);
    return 0;
}
