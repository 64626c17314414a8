// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small XML tokenizer for the text parts of office documents: start and
// end tags, text with the five predefined and numeric references decoded,
// CDATA. Processing instructions, comments and the DOCTYPE are skipped; a
// DTD is never read, so no entity a document declares is ever expanded.
// Nesting beyond the limit ends with an error. It checks no well-formedness
// beyond what tokenizing needs: a broken document still gives its text.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quarnel::extract {

enum class XmlToken { StartTag, EndTag, Text, End, Error };

class XmlTokenizer {
public:
    XmlTokenizer(std::string_view xml, std::size_t maxDepth);

    // An empty element <a/> gives a StartTag and then its EndTag.
    XmlToken Next();

    // The qualified name of the current tag ("w:t").
    std::string_view Name() const { return name_; }
    // The current text, references decoded.
    const std::string& Text() const { return text_; }
    // An attribute of the current start tag, its references decoded.
    std::optional<std::string> Attribute(std::string_view name) const;
    const std::string& Error() const { return error_; }

private:
    std::optional<XmlToken> Markup();  // nullopt: something was skipped
    XmlToken Tag();
    XmlToken TextRun();
    XmlToken Fail(std::string reason);
    bool SkipPast(std::string_view closer);

    std::string_view xml_;
    std::size_t maxDepth_;
    std::size_t pos_ = 0;
    std::size_t depth_ = 0;
    bool pendingEnd_ = false;
    std::string_view name_;
    std::string_view attributes_;
    std::string text_;
    std::string error_;
};

}  // namespace quarnel::extract
