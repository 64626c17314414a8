// SPDX-License-Identifier: GPL-3.0-or-later
// Walking an XML part's tokens by a vocabulary's rules.

#include "quarnel/extract/XmlText.h"

#include <algorithm>

#include "quarnel/extract/PlainText.h"
#include "quarnel/extract/XmlTokenizer.h"

namespace quarnel::extract {

namespace {

// Turns an XML part into text by running XmlTokenizer over it and letting the given rules decide
// what each token means for the output. ExtractXmlEntry is the zip side: it reads the part,
// repairs its UTF-8, calls ExtractXmlText and then reports how the part ended.
constexpr std::size_t TokensBetweenClockChecks = 4096;

bool In(std::initializer_list<std::string_view> names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

std::string ExtractXmlText(std::string_view xml, const XmlTextRules& rules, const ExtractLimits& limits,
                           TextOutput& out) {
    XmlTokenizer tokens(xml, limits.MaxDepth);
    // A depth, not a flag: when one text element lies inside another, the inner end tag must not
    // switch the outer one's text off.
    std::size_t insideText = 0;
    for (std::size_t count = 1; !out.Full(); ++count) {
        if (count % TokensBetweenClockChecks == 0 && out.TimeUp()) break;
        switch (tokens.Next()) {
        case XmlToken::StartTag:
            if (In(rules.TextElements, tokens.Name())) ++insideText;
            if (In(rules.Spaces, tokens.Name())) out.Space();
            if (In(rules.Breaks, tokens.Name())) out.Break();
            break;
        case XmlToken::EndTag:
            // The tokenizer also reports end tags that were never opened; the test keeps the count
            // from wrapping below zero.
            if (In(rules.TextElements, tokens.Name()) && insideText > 0) --insideText;
            if (In(rules.Paragraphs, tokens.Name())) out.Break();
            break;
        case XmlToken::Text:
            if (insideText > 0) out.Append(tokens.Text());
            break;
        case XmlToken::End: return {};
        case XmlToken::Error: return tokens.Error();
        }
    }
    return {};
}

void ExtractXmlEntry(ZipReader& zip, const ZipEntry& entry, const XmlTextRules& rules, const ExtractLimits& limits,
                     TextOutput& out) {
    const ZipContent part = zip.Read(entry);
    // Runs whatever the part's status, so text read before a cut or an error is kept.
    const std::string error = ExtractXmlText(RepairedUtf8(part.Data), rules, limits, out);
    out.Break();
    // The zip status goes first because a part cut short usually breaks the XML as well, and the
    // tokenizer's error would then hide the real reason.
    if (part.Status == ExtractStatus::Cut) return out.Cut(part.Reason);
    if (part.Status != ExtractStatus::Ok) return out.Fail(part.Reason);
    if (!error.empty()) out.Fail(error + " in " + entry.Name);
}

}  // namespace quarnel::extract
