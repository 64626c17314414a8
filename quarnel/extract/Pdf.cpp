// SPDX-License-Identifier: GPL-3.0-or-later
// PDF pages through poppler's C++ interface.

#include "quarnel/extract/Pdf.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <climits>
#include <memory>
#include <mutex>

namespace quarnel::extract {

namespace {

// poppler reports every oddity of a broken file on standard error; the
// status of the result says what matters.
void SilencePoppler() {
    static std::once_flag once;
    std::call_once(once, [] { poppler::set_debug_error_function([](const std::string&, void*) {}, nullptr); });
}

}  // namespace

void ExtractPdf(std::string_view bytes, TextOutput& out) {
    if (bytes.size() > INT_MAX) return out.Fail("PDF larger than poppler reads");
    SilencePoppler();
    const std::unique_ptr<poppler::document> document(
        poppler::document::load_from_raw_data(bytes.data(), static_cast<int>(bytes.size())));
    if (!document) return out.Fail("broken PDF (poppler cannot read it)");
    if (document->is_locked()) return out.Fail("encrypted PDF");
    for (int index = 0; index < document->pages() && !out.Full() && !out.TimeUp(); ++index) {
        const std::unique_ptr<poppler::page> page(document->create_page(index));
        if (!page) continue;
        const std::vector<char> text = page->text().to_utf8();
        std::string_view pageText(text.data(), text.size());
        while (!pageText.empty() && std::string_view(" \t\r\n\f").find(pageText.back()) != std::string_view::npos)
            pageText.remove_suffix(1);  // poppler ends each page with a form feed
        out.Append(pageText);
        out.Break();
    }
}

}  // namespace quarnel::extract
