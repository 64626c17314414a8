// SPDX-License-Identifier: GPL-3.0-or-later
// The tokenizer's scan: one token a call, never looking back.

#include "quarnel/extract/XmlTokenizer.h"

#include "platform/CodePage.h"
#include "quarnel/extract/Entities.h"
#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

namespace {

// Splits XML into tags and text on demand, one token for each call of Next. Next sends anything
// that starts with '<' to Markup, which skips comments, declarations and processing instructions
// and leaves real tags to Tag; the rest goes to TextRun. pos_ only moves forward, and depth_
// follows the open elements against the limit. The names and attributes given out are views into
// the input, so the input must outlive the tokenizer and they describe only the latest tag. An
// error is final: later calls return it again.
bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool IsNameEnd(char c) {
    return IsSpace(c) || c == '/' || c == '>' || c == '=';
}

// A '&' that starts no recognised reference is copied as it stands. For "&amp;" the index moves by
// 4 and the loop adds the fifth, so "a&amp;b" gives "a&b".
void AppendDecoded(std::string& out, std::string_view raw) {
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const DecodedEntity entity = raw[i] == '&' ? DecodeEntity(raw.substr(i), false) : DecodedEntity{};
        if (entity.Length) {
            platform::AppendUtf8(out, entity.CodePoint);
            i += entity.Length - 1;
        } else {
            out += raw[i];
        }
    }
}

// The position of the '>' that ends the tag starting at xml[from], quoted values skipped; npos if none.
std::size_t TagClose(std::string_view xml, std::size_t from) {
    char quote = 0;
    for (std::size_t i = from; i < xml.size(); ++i) {
        const char c = xml[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string_view::npos;
}

}  // namespace

XmlTokenizer::XmlTokenizer(std::string_view xml, std::size_t maxDepth) : xml_(xml), maxDepth_(maxDepth) {}

XmlToken XmlTokenizer::Next() {
    if (!error_.empty()) return XmlToken::Error;
    // The second half of an empty element: name_ is still set from its start tag, and the depth
    // that tag added is taken back.
    if (pendingEnd_) {
        pendingEnd_ = false;
        --depth_;
        return XmlToken::EndTag;
    }
    while (pos_ < xml_.size()) {
        if (xml_[pos_] != '<') return TextRun();
        // No token means that something was skipped, so the scan goes on from the new pos_.
        if (const std::optional<XmlToken> token = Markup()) return *token;
    }
    return XmlToken::End;
}

std::optional<XmlToken> XmlTokenizer::Markup() {
    const std::string_view rest = xml_.substr(pos_);
    // The longer "<!" forms must be tested before the general one, which stops at the first '>'
    // and would end too early inside a CDATA section or a comment.
    if (rest.starts_with("<![CDATA[")) {
        const std::size_t end = rest.find("]]>");
        if (end == std::string_view::npos) return Fail("unterminated CDATA section");
        // The opener is 9 characters long: in "<![CDATA[a&b]]>" the closer is at 12, so 3
        // characters are kept, with no references decoded.
        text_.assign(rest.substr(9, end - 9));
        pos_ += end + 3;
        return XmlToken::Text;
    }
    if (rest.starts_with("<!--")) return SkipPast("-->") ? std::nullopt : std::optional(Fail("unterminated comment"));
    if (rest.starts_with("<?"))
        return SkipPast("?>") ? std::nullopt : std::optional(Fail("unterminated processing instruction"));
    if (rest.starts_with("<!DOCTYPE")) {  // the internal subset, if any, is skipped unread
        // Declarations in an internal subset have their own '>', so a '[' before the first '>'
        // means that the end to look for is "]>".
        const bool subset = rest.substr(0, rest.find('>')).find('[') != std::string_view::npos;
        return SkipPast(subset ? "]>" : ">") ? std::nullopt : std::optional(Fail("unterminated DOCTYPE"));
    }
    if (rest.starts_with("<!")) return SkipPast(">") ? std::nullopt : std::optional(Fail("unterminated declaration"));
    return Tag();
}

XmlToken XmlTokenizer::Tag() {
    const std::size_t close = TagClose(xml_, pos_ + 1);
    if (close == std::string_view::npos) return Fail("unterminated tag");
    const bool closing = xml_[pos_ + 1] == '/';
    std::size_t nameStart = pos_ + (closing ? 2 : 1);
    std::size_t nameEnd = nameStart;
    while (nameEnd < close && !IsNameEnd(xml_[nameEnd])) ++nameEnd;
    name_ = xml_.substr(nameStart, nameEnd - nameStart);
    // In "<w:tab/>" the name ends at 6 and '>' is at 7, so the slash at 6 marks the element as
    // empty and is left out of the attributes.
    const bool empty = !closing && close > nameEnd && xml_[close - 1] == '/';
    attributes_ = xml_.substr(nameEnd, close - nameEnd - (empty ? 1 : 0));
    pos_ = close + 1;
    if (name_.empty()) return Fail("tag without a name");
    if (closing) {
        // A stray end tag must not take the unsigned depth below zero.
        if (depth_ > 0) --depth_;
        return XmlToken::EndTag;
    }
    if (++depth_ > maxDepth_) return Fail("elements nested deeper than the limit");
    pendingEnd_ = empty;
    return XmlToken::StartTag;
}

XmlToken XmlTokenizer::TextRun() {
    // Without a further '<', find gives npos and the run reaches the end of the input.
    const std::size_t end = std::min(xml_.find('<', pos_), xml_.size());
    text_.clear();
    AppendDecoded(text_, xml_.substr(pos_, end - pos_));
    pos_ = end;
    return XmlToken::Text;
}

bool XmlTokenizer::SkipPast(std::string_view closer) {
    const std::size_t end = xml_.find(closer, pos_);
    if (end == std::string_view::npos) return false;
    pos_ = end + closer.size();
    return true;
}

XmlToken XmlTokenizer::Fail(std::string reason) {
    error_ = std::move(reason);
    return XmlToken::Error;
}

// Walks the name and value pairs from the start instead of searching for the name, so the same
// word inside another attribute's value is not taken for it. The name must match with its prefix,
// the first match wins, and a pair without '=' or a complete quoted value ends the search with
// nullopt.
std::optional<std::string> XmlTokenizer::Attribute(std::string_view name) const {
    std::string_view rest = attributes_;
    while (!rest.empty()) {
        while (!rest.empty() && IsSpace(rest.front())) rest.remove_prefix(1);
        std::size_t nameEnd = 0;
        while (nameEnd < rest.size() && !IsNameEnd(rest[nameEnd])) ++nameEnd;
        const std::string_view found = rest.substr(0, nameEnd);
        const std::size_t eq = rest.find('=', nameEnd);
        if (eq == std::string_view::npos) return std::nullopt;
        const std::size_t open = rest.find_first_of("\"'", eq);
        if (open == std::string_view::npos) return std::nullopt;
        const std::size_t close = rest.find(rest[open], open + 1);
        if (close == std::string_view::npos) return std::nullopt;
        if (found == name) {
            std::string value;
            AppendDecoded(value, rest.substr(open + 1, close - open - 1));
            return value;
        }
        rest.remove_prefix(close + 1);
    }
    return std::nullopt;
}

}  // namespace quarnel::extract
