// SPDX-License-Identifier: GPL-3.0-or-later
// The book's content documents, one after the other.

#include "quarnel/extract/Epub.h"

#include "quarnel/extract/Html.h"
#include "quarnel/extract/PlainText.h"

namespace quarnel::extract {

namespace {

// Selects the archive entries that hold the book's text, by a case-sensitive look at the end of
// their names. ExtractEpub reads those entries in turn, decodes each and passes it to the HTML
// extractor, all writing into one output.
bool IsContentDocument(std::string_view name) {
    return name.ends_with(".xhtml") || name.ends_with(".html") || name.ends_with(".htm");
}

}  // namespace

bool IsEpub(const ZipReader& zip) {
    return zip.Find("META-INF/container.xml") != nullptr;
}

void ExtractEpub(ZipReader& zip, TextOutput& out) {
    for (const ZipEntry& entry : zip.Entries()) {
        if (out.Full() || out.TimeUp()) return;
        if (!IsContentDocument(entry.Name)) continue;
        const ZipContent part = zip.Read(entry);
        const DecodedText decoded = DecodeText(part.Data);
        // A binary part is skipped; calling Unsupported here would end the whole book.
        if (!decoded.Binary) ExtractHtmlText(decoded.Text, out);
        out.Break();
        // Reported only after the part's text is written, because the output takes nothing more
        // once a status is set.
        if (part.Status == ExtractStatus::Cut) return out.Cut(part.Reason);
        if (part.Status != ExtractStatus::Ok) return out.Fail(part.Reason);
    }
}

}  // namespace quarnel::extract
