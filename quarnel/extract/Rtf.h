// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// RTF to text: control words skipped, \'hh (read as Windows-1252's Latin
// letters, that is Latin-1) and \uN decoded, the groups that hold no body
// text (font, colour and style tables, document information, pictures,
// objects, every \* destination) skipped, groups nested within the limit.

#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

bool LooksLikeRtf(std::string_view bytes);
void ExtractRtf(std::string_view bytes, const ExtractLimits& limits, TextOutput& out);

}  // namespace quarnel::extract
