// SPDX-License-Identifier: GPL-3.0-or-later
// One pass over HTML: text runs, tags and the parts whose content is no text.

#include "quarnel/extract/Html.h"

#include <array>
#include <string>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "quarnel/extract/Entities.h"
#include "quarnel/extract/PlainText.h"

namespace quarnel::extract {

namespace {

// Walks once through HTML and writes its words to the output. HtmlScan keeps a single position and
// alternates between text up to the next '<' and the markup that starts there; each step moves the
// position forward, until the text ends or the output is full. White space becomes single spaces,
// and the elements listed here become line breaks. ExtractHtml decodes raw bytes first, while
// ExtractHtmlText takes text that is already UTF-8.
constexpr std::array<std::string_view, 34> BlockElements{
    "address", "article",    "aside",  "blockquote", "br",   "caption", "dd",  "div", "dl",
    "dt",      "figcaption", "figure", "footer",     "form", "h1",      "h2",  "h3",  "h4",
    "h5",      "h6",         "header", "hr",         "li",   "main",    "nav", "ol",  "p",
    "pre",     "section",    "table",  "td",         "th",   "title",   "tr"};

bool IsNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == ':' ||
           c == '_';
}

bool IsBlock(std::string_view name) {
    for (std::string_view block : BlockElements)
        if (block == name) return true;
    return false;
}

// The position just past the tag that starts at html[start] == '<' (quoted attribute values may hold '>').
std::size_t TagEnd(std::string_view html, std::size_t start) {
    char quote = 0;
    for (std::size_t i = start + 1; i < html.size(); ++i) {
        const char c = html[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i + 1;
        }
    }
    return html.size();
}

std::size_t FindAsciiNoCase(std::string_view html, std::string_view needle, std::size_t from) {
    // Goes from one '<' to the next, so needle must begin with '<'. No match gives html.size(),
    // which the caller can use as a position directly.
    for (std::size_t i = html.find('<', from); i != std::string_view::npos; i = html.find('<', i + 1))
        if (platform::SameAsciiText(html.substr(i, needle.size()), needle)) return i;
    return html.size();
}

class HtmlScan {
public:
    HtmlScan(std::string_view html, TextOutput& out) : html_(html), out_(out) {}

    void Run() {
        while (pos_ < html_.size() && !out_.Full()) {
            if (html_[pos_] == '<')
                Markup();
            else
                TextRun();
        }
    }

private:
    void TextRun() {
        const std::size_t end = std::min(html_.find('<', pos_), html_.size());
        std::string run;
        for (std::size_t i = pos_; i < end; ++i) {
            const char c = html_[i];
            // The view ends at the next '<', so a reference cannot reach into a tag. A decoded
            // "&lt;" goes straight into run and is never taken for markup.
            const DecodedEntity entity = c == '&' ? DecodeEntity(html_.substr(i, end - i), true) : DecodedEntity{};
            if (entity.Length && entity.CodePoint != 0xA0) {
                platform::AppendUtf8(run, entity.CodePoint);
                // One less than the length, because the loop adds the last step.
                i += entity.Length - 1;
            } else if (entity.Length || c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f') {
                // A "&nbsp;" acts as white space: "a&nbsp;&amp; b" comes out as "a & b".
                if (entity.Length) i += entity.Length - 1;
                Flush(run);
                out_.Space();
            } else {
                run += c;
            }
        }
        Flush(run);
        pos_ = end;
    }

    void Flush(std::string& run) {
        out_.Append(run);
        run.clear();
    }

    void Markup() {
        // Comments are tested before the other "<!" forms, since they may hold a '>': "<!-- a > b
        // -->" would otherwise end early and leave " b -->" as text.
        if (html_.substr(pos_, 4) == "<!--") return Skip(html_.find("-->", pos_ + 4), 3);
        if (html_.substr(pos_, 2) == "<!" || html_.substr(pos_, 2) == "<?") return Skip(html_.find('>', pos_), 1);
        const bool closing = html_.substr(pos_, 2) == "</";
        std::size_t nameEnd = pos_ + (closing ? 2 : 1);
        while (nameEnd < html_.size() && IsNameChar(html_[nameEnd])) ++nameEnd;
        const std::string name =
            platform::AsciiLower(html_.substr(pos_ + (closing ? 2 : 1), nameEnd - pos_ - (closing ? 2 : 1)));
        if (name.empty() && !closing) {  // a lone '<' is text
            out_.Append("<");
            ++pos_;
            return;
        }
        pos_ = TagEnd(html_, pos_);
        // Opening and closing tags both break, and Break merges them. Inline tags add nothing, so
        // "<b>bo</b>ld" stays one word, "bold".
        if (IsBlock(name)) out_.Break();
        // Searches from behind the opening tag and stops at the closing tag's '<', which the next
        // call of Markup then drops like any other tag.
        if (!closing && (name == "script" || name == "style")) pos_ = FindAsciiNoCase(html_, "</" + name, pos_);
    }

    void Skip(std::size_t found, std::size_t closerLength) {
        // A comment or declaration that never closes takes the rest of the text with it.
        pos_ = found == std::string_view::npos ? html_.size() : found + closerLength;
    }

    // Only a view: the decoded text must live until Run returns, as it does in ExtractHtml.
    std::string_view html_;
    TextOutput& out_;
    std::size_t pos_ = 0;
};

}  // namespace

void ExtractHtml(std::string_view bytes, TextOutput& out) {
    const DecodedText decoded = DecodeText(bytes);
    if (decoded.Binary) return out.Unsupported("binary content (NUL bytes or control characters)");
    ExtractHtmlText(decoded.Text, out);
}

void ExtractHtmlText(std::string_view html, TextOutput& out) {
    HtmlScan(html, out).Run();
}

}  // namespace quarnel::extract
