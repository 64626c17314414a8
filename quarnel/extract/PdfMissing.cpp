// SPDX-License-Identifier: GPL-3.0-or-later
// PDF in a build without poppler (Windows): no text.

#include "quarnel/extract/Pdf.h"

namespace quarnel::extract {

void ExtractPdf(std::string_view, TextOutput& out) {
    out.Unsupported("PDF text is not read in this build");
}

}  // namespace quarnel::extract
