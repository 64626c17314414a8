// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the encoding of a text file and decoding it.

#include "quarnel/extract/PlainText.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace quarnel::extract {

namespace {

constexpr std::size_t BinarySample = 64 * 1024;
constexpr std::size_t MaxControlPercent = 5;

bool StartsWith(std::string_view bytes, std::string_view prefix) {
    return bytes.substr(0, prefix.size()) == prefix;
}

bool IsTextControl(unsigned char c) {
    return c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == 0x1B;
}

// Text has no NUL bytes and few control characters; the beginning tells.
bool LooksBinary(std::string_view bytes) {
    const std::string_view sample = bytes.substr(0, BinarySample);
    std::size_t controls = 0;
    for (char ch : sample) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) return true;
        if (c < 0x20 && !IsTextControl(c)) ++controls;
    }
    return controls * 100 > sample.size() * MaxControlPercent;
}

std::string Utf16ToUtf8Text(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8 | second) : (second << 8 | first));
    }
    return platform::Utf16ToUtf8(units, '?');
}

std::string Latin1ToUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (char c : bytes) AppendUtf8(text, static_cast<unsigned char>(c));
    return text;
}

std::string EightBitToUtf8(std::string_view bytes) {
    if (platform::Utf8ToUtf16Strict(bytes)) return std::string(bytes);
    if (!platform::AnsiIsUtf8()) return platform::AnsiToUtf8(bytes);
    return Latin1ToUtf8(bytes);
}

}  // namespace

DecodedText DecodeText(std::string_view bytes) {
    if (StartsWith(bytes, "\xEF\xBB\xBF")) return {RepairedUtf8(bytes.substr(3)), false};
    if (StartsWith(bytes, "\xFF\xFE")) return {Utf16ToUtf8Text(bytes.substr(2), false), false};
    if (StartsWith(bytes, "\xFE\xFF")) return {Utf16ToUtf8Text(bytes.substr(2), true), false};
    if (LooksBinary(bytes)) return {{}, true};
    return {EightBitToUtf8(bytes), false};
}

std::string RepairedUtf8(std::string_view text) {
    if (platform::Utf8ToUtf16Strict(text)) return std::string(text);
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16Lenient(text));
}

void ExtractPlainText(std::string_view bytes, TextOutput& out) {
    const DecodedText decoded = DecodeText(bytes);
    if (decoded.Binary) return out.Unsupported("binary content (NUL bytes or control characters)");
    out.Append(decoded.Text);
}

}  // namespace quarnel::extract
