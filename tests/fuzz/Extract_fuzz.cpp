// SPDX-License-Identifier: GPL-3.0-or-later
// The document text extractors over arbitrary bytes; the first byte picks
// the reader (text decoding, Markdown, HTML, the zip reader, the XML
// tokenizer, RTF, a whole zip-based office document). Whatever the input,
// the text given back is well-formed UTF-8 within the output limit, a result
// other than Ok says why, and the zip reader never gives a part beyond its
// budget.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "platform/CodePage.h"
#include "quarnel/extract/Extract.h"
#include "quarnel/extract/Html.h"
#include "quarnel/extract/Markdown.h"
#include "quarnel/extract/PlainText.h"
#include "quarnel/extract/Rtf.h"
#include "quarnel/extract/XmlTokenizer.h"
#include "quarnel/extract/ZipReader.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using namespace quarnel::extract;

ExtractLimits FuzzLimits() {
    ExtractLimits limits;
    limits.MaxOutput = 64 * 1024;
    limits.MaxInflated = 4 * MiB;
    limits.EntryRatioFloor = 256 * 1024;
    limits.MaxDepth = 64;
    return limits;
}

void CheckResult(const ExtractResult& result, const ExtractLimits& limits) {
    FUZZ_CHECK(result.Text.size() <= limits.MaxOutput);
    FUZZ_CHECK(platform::Utf8ToUtf16Strict(result.Text).has_value());
    FUZZ_CHECK(result.Reason.empty() == (result.Status == ExtractStatus::Ok));
}

void FuzzZipReader(std::string_view bytes, const ExtractLimits& limits) {
    ZipReader zip(bytes, limits);
    if (!zip.Open()) return;
    std::size_t total = 0;
    for (const ZipEntry& entry : zip.Entries()) {
        const ZipContent part = zip.Read(entry);
        total += part.Data.size();
        FUZZ_CHECK(total <= limits.MaxInflated);
        FUZZ_CHECK(part.Data.size() <=
                   std::max(limits.EntryRatioFloor, std::size_t{entry.CompressedSize} * limits.MaxEntryRatio));
    }
}

void FuzzXmlTokenizer(std::string_view bytes, const ExtractLimits& limits) {
    XmlTokenizer tokens(bytes, limits.MaxDepth);
    // At most two tokens a byte (an empty element's end tag costs none): the scan always moves on.
    for (std::size_t count = 0; count <= 2 * bytes.size() + 2; ++count) {
        const XmlToken token = tokens.Next();
        if (token == XmlToken::End || token == XmlToken::Error) return;
        if (token == XmlToken::StartTag) (void)tokens.Attribute("a");
    }
    const bool ended = false;
    FUZZ_CHECK(ended);
}

ExtractResult RunText(void (*extract)(std::string_view, TextOutput&), std::string_view bytes,
                      const ExtractLimits& limits) {
    TextOutput out(limits);
    extract(bytes, out);
    return std::move(out).Finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const ExtractLimits limits = FuzzLimits();
    switch (data[0] % 7) {
    case 0: CheckResult(RunText(ExtractPlainText, bytes, limits), limits); break;
    case 1: CheckResult(RunText(ExtractMarkdown, bytes, limits), limits); break;
    case 2: CheckResult(RunText(ExtractHtml, bytes, limits), limits); break;
    case 3: FuzzZipReader(bytes, limits); break;
    case 4: FuzzXmlTokenizer(bytes, limits); break;
    case 5: CheckResult(ExtractText(bytes, DocumentKind::Rtf, limits), limits); break;
    default: CheckResult(ExtractText(bytes, DocumentKind::ZipDocument, limits), limits); break;
    }
    return 0;
}
