#pragma once
// The JSON the server writes: pure ASCII, so the same bytes in every code page.
//
// Documents are held as nlohmann::ordered_json, whose strings are UTF-8.

#include <nlohmann/json.hpp>
#include <string>

using TJsonDocument = nlohmann::ordered_json;

// Writes a document as JSON in which every character but ASCII letters and
// digits is escaped, so the text is pure ASCII: compact (no whitespace between
// tokens) or with line breaks and indentation.
std::string WriteEscapedJson(const TJsonDocument& document, bool indented);
