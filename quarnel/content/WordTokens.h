// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The words of a document's text as the store of document words indexes and
// searches them. A word is a run of letters and digits, folded (quarnel/Fold.h)
// so that case and accents do not matter. Chinese, Japanese and Korean are
// written without spaces between words, so a run of their characters becomes
// its overlapping pairs ("北京开会": 北京 京开 开会); a lone one stays single.
// A search for any run of two or more of them is then the phrase of its pairs.
// Each token keeps the byte range of the text it came from, unfolded.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quarnel::content {

struct WordToken {
    std::string_view folded;  // valid until the callback returns
    std::size_t begin = 0;    // byte range in the text
    std::size_t end = 0;
};

// Calls onToken for each token in text order; stops early when it returns
// false. Bytes that are not valid UTF-8 separate words.
void ForEachWordToken(std::string_view text, const std::function<bool(const WordToken&)>& onToken);

// Whether a code point is written without spaces between words (Han, kana, Hangul).
bool IsPairedScript(char32_t codePoint);

}  // namespace quarnel::content
