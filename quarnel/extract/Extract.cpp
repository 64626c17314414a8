// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the extractor and holding the input limit.

#include "quarnel/extract/Extract.h"

#include <array>
#include <string>

#include "quarnel/extract/Epub.h"
#include "quarnel/extract/Html.h"
#include "quarnel/extract/Markdown.h"
#include "quarnel/extract/OfficeOpenXml.h"
#include "quarnel/extract/OpenDocument.h"
#include "quarnel/extract/Pdf.h"
#include "quarnel/extract/PlainText.h"
#include "quarnel/extract/Rtf.h"
#include "quarnel/extract/ZipReader.h"

namespace quarnel::extract {

namespace {

// Finds out what kind of document the bytes are and runs the extractor for that kind. The kind
// comes from the extension table or, for a name without an extension, from the first bytes;
// Dispatch then hands the bytes on, and zip archives are told apart by what they contain. All
// extractors write into one TextOutput, which also carries the outcome, so ExtractText only has to
// apply the input limit before and after and then finish the output.
struct KindByExtension {
    std::string_view Extension;
    DocumentKind Kind;
};

// Compared with the result of LowerExtension, so entries need lower case and no dot. The array
// size must be raised along with the list.
constexpr std::array<KindByExtension, 53> Extensions{{
    {"txt", DocumentKind::PlainText},    {"text", DocumentKind::PlainText},   {"log", DocumentKind::PlainText},
    {"csv", DocumentKind::PlainText},    {"tsv", DocumentKind::PlainText},    {"ini", DocumentKind::PlainText},
    {"cfg", DocumentKind::PlainText},    {"conf", DocumentKind::PlainText},   {"json", DocumentKind::PlainText},
    {"xml", DocumentKind::PlainText},    {"yaml", DocumentKind::PlainText},   {"yml", DocumentKind::PlainText},
    {"toml", DocumentKind::PlainText},   {"c", DocumentKind::PlainText},      {"h", DocumentKind::PlainText},
    {"cc", DocumentKind::PlainText},     {"cpp", DocumentKind::PlainText},    {"cxx", DocumentKind::PlainText},
    {"hpp", DocumentKind::PlainText},    {"cs", DocumentKind::PlainText},     {"java", DocumentKind::PlainText},
    {"js", DocumentKind::PlainText},     {"ts", DocumentKind::PlainText},     {"py", DocumentKind::PlainText},
    {"rb", DocumentKind::PlainText},     {"go", DocumentKind::PlainText},     {"rs", DocumentKind::PlainText},
    {"sh", DocumentKind::PlainText},     {"bat", DocumentKind::PlainText},    {"ps1", DocumentKind::PlainText},
    {"sql", DocumentKind::PlainText},    {"css", DocumentKind::PlainText},    {"php", DocumentKind::PlainText},
    {"pl", DocumentKind::PlainText},     {"lua", DocumentKind::PlainText},    {"tex", DocumentKind::PlainText},
    {"srt", DocumentKind::PlainText},    {"md", DocumentKind::Markdown},      {"markdown", DocumentKind::Markdown},
    {"html", DocumentKind::Html},        {"htm", DocumentKind::Html},         {"xhtml", DocumentKind::Html},
    {"docx", DocumentKind::ZipDocument}, {"xlsx", DocumentKind::ZipDocument}, {"pptx", DocumentKind::ZipDocument},
    {"odt", DocumentKind::ZipDocument},  {"ods", DocumentKind::ZipDocument},  {"odp", DocumentKind::ZipDocument},
    {"epub", DocumentKind::ZipDocument}, {"docm", DocumentKind::ZipDocument}, {"xlsm", DocumentKind::ZipDocument},
    {"rtf", DocumentKind::Rtf},          {"pdf", DocumentKind::Pdf},
}};

// Anything without a known signature counts as plain text; binary content is left for the text
// extractor to turn down.
DocumentKind KindOfContent(std::string_view bytes) {
    if (bytes.starts_with("%PDF-")) return DocumentKind::Pdf;
    if (LooksLikeRtf(bytes)) return DocumentKind::Rtf;
    if (bytes.starts_with("PK\x03\x04")) return DocumentKind::ZipDocument;
    return DocumentKind::PlainText;
}

// The extension plays no part here: an EPUB named .docx is still read as an EPUB. The checks run
// in order and the first match takes the archive.
void ExtractZipDocument(std::string_view bytes, const ExtractLimits& limits, TextOutput& out) {
    ZipReader zip(bytes, limits);
    if (!zip.Open()) return out.Fail(zip.Error());
    if (IsOfficeOpenXml(zip)) return ExtractOfficeOpenXml(zip, limits, out);
    if (IsEpub(zip)) return ExtractEpub(zip, out);
    if (IsOpenDocument(zip)) return ExtractOpenDocument(zip, limits, out);
    out.Unsupported("a zip archive of no document kind we read");
}

// The first `limit` bytes, less a UTF-8 sequence the limit would split: one
// cut character must not make the whole beginning read as another encoding.
std::string_view Beginning(std::string_view bytes, std::size_t limit) {
    if (bytes.size() <= limit) return bytes;
    std::size_t end = limit;
    // A UTF-8 character has at most 3 continuation bytes, so 3 steps back reach its first byte.
    // With a limit of 10 and "€" at bytes 8 to 10, bytes 10 and 9 are continuations, end becomes 8
    // and the whole character is left out. Bytes in another encoding lose 3 at most.
    for (int back = 0; back < 3 && end > 0 && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80; ++back) --end;
    return bytes.substr(0, end);
}

// The kinds that can be read from the front, so that a cut beginning still gives text.
bool IsText(DocumentKind kind) {
    return kind == DocumentKind::PlainText || kind == DocumentKind::Markdown || kind == DocumentKind::Html;
}

void Dispatch(std::string_view bytes, DocumentKind kind, const ExtractLimits& limits, TextOutput& out) {
    switch (kind) {
    case DocumentKind::PlainText: return ExtractPlainText(bytes, out);
    case DocumentKind::Markdown: return ExtractMarkdown(bytes, out);
    case DocumentKind::Html: return ExtractHtml(bytes, out);
    case DocumentKind::ZipDocument: return ExtractZipDocument(bytes, limits, out);
    case DocumentKind::Rtf: return ExtractRtf(bytes, limits, out);
    case DocumentKind::Pdf: return ExtractPdf(bytes, out);
    // Leaves the switch for the Unsupported below, as every other case returns.
    case DocumentKind::Unknown: break;
    }
    out.Unsupported("no text extractor for this kind of file");
}

}  // namespace

DocumentKind DetectKind(std::string_view bytes, std::string_view fileName) {
    const std::string extension = LowerExtension(fileName);
    // Also true for a name that ends in a dot. A name such as ".profile" has the extension
    // "profile", so it is looked up in the table and not judged by its bytes.
    if (extension.empty()) return KindOfContent(bytes);
    for (const KindByExtension& entry : Extensions)
        if (entry.Extension == extension) return entry.Kind;
    // An extension missing from the table is final: the bytes are not looked at, so such files
    // cost no extraction.
    return DocumentKind::Unknown;
}

ExtractResult ExtractText(std::string_view bytes, std::string_view fileName, const ExtractLimits& limits) {
    return ExtractText(bytes, DetectKind(bytes, fileName), limits);
}

// A text file over the input limit gives its beginning; a container's
// directory may be anywhere, so a part of it gives nothing.
ExtractResult ExtractText(std::string_view bytes, DocumentKind kind, const ExtractLimits& limits) {
    // The time limit starts to run here, so decoding and unpacking count towards it.
    TextOutput out(limits);
    const bool tooLarge = bytes.size() > limits.MaxInput;
    if (tooLarge && !IsText(kind)) {
        out.Fail("document larger than the input limit");
        return std::move(out).Finish();
    }
    Dispatch(Beginning(bytes, limits.MaxInput), kind, limits, out);
    // Has to follow Dispatch: a Cut before it would make the output refuse all text. If the
    // extractor already reported a status of its own, that one stays and this call changes
    // nothing.
    if (tooLarge) out.Cut("document larger than the input limit");
    return std::move(out).Finish();
}

}  // namespace quarnel::extract
