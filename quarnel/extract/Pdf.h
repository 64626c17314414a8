// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// PDF: the text layer of each page, by poppler where the build has it
// (Linux). A build without poppler (the Windows one) says Unsupported.
// Runs in the caller's process for now.

#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

void ExtractPdf(std::string_view bytes, TextOutput& out);

}  // namespace quarnel::extract
