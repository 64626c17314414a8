// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The text of a document, for the index of words: the kind of document by
// its name (and, where the name says nothing, by its first bytes), then that
// kind's extractor, all within the limits. Never throws for what a document
// holds; every outcome is in the result. Any thread; no state of its own.

#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

enum class DocumentKind { Unknown, PlainText, Markdown, Html, ZipDocument, Rtf, Pdf };

// The kind by the name's extension; a name without one is looked at by its first bytes.
DocumentKind DetectKind(std::string_view bytes, std::string_view fileName);

ExtractResult ExtractText(std::string_view bytes, std::string_view fileName, const ExtractLimits& limits = {});
ExtractResult ExtractText(std::string_view bytes, DocumentKind kind, const ExtractLimits& limits = {});

}  // namespace quarnel::extract
