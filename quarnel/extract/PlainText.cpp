// SPDX-License-Identifier: GPL-3.0-or-later
// Choosing the encoding of a text file and decoding it.

#include "quarnel/extract/PlainText.h"

#include <algorithm>

#include "platform/CodePage.h"

namespace quarnel::extract {

namespace {

// Turns the raw bytes of a text file into UTF-8, or reports them as binary. DecodeText looks for a
// byte-order mark first, then samples the content for binary data, and only then settles between
// UTF-8 and an 8-bit encoding. The order matters: UTF-16 text is full of NUL bytes and would count
// as binary if its mark were not seen first. RepairedUtf8 also serves callers whose text is
// already declared to be UTF-8.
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
    // Multiplied out to stay in integers: in 200 bytes, 10 controls pass (1000 > 1000 is false)
    // and 11 make it binary. An empty input gives 0 > 0 and counts as text.
    return controls * 100 > sample.size() * MaxControlPercent;
}

// Well-formed UTF-8 (no overlong forms, surrogates or truncated sequences),
// checked in place: parts may be large, and a converted copy would double them.
bool IsWellFormedUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;  // the second byte's range
        // C0 and C1 could only start overlong forms of ASCII, so two-byte sequences begin at C2.
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            // The narrowed ranges rule out what the lead byte alone cannot: E0 80 would be
            // overlong, ED A0 a surrogate, F0 80 overlong, and F4 90 beyond U+10FFFF.
            low = c == 0xE0 ? 0xA0 : low;
            high = c == 0xED ? 0x9F : high;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            low = c == 0xF0 ? 0x90 : low;
            high = c == 0xF4 ? 0x8F : high;
        } else {
            return false;
        }
        // Must come before the reads below, which index up to i + length - 1.
        if (s.size() - i < length) return false;
        const auto second = static_cast<unsigned char>(s[i + 1]);
        if (second < low || second > high) return false;
        for (std::size_t k = 2; k < length; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += length;
    }
    return true;
}

std::string Utf16ToUtf8Text(std::string_view bytes, bool bigEndian) {
    // The halving drops an odd last byte, so 2 * i + 1 stays inside the input.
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
    // A Latin-1 byte is its own code point: E9 becomes U+00E9, written as C3 A9.
    for (char c : bytes) platform::AppendUtf8(text, static_cast<unsigned char>(c));
    return text;
}

std::string EightBitToUtf8(std::string_view bytes) {
    // UTF-8 is tried first because its strict form seldom occurs by chance in 8-bit text, while an
    // 8-bit reading would accept UTF-8 and garble it.
    if (IsWellFormedUtf8(bytes)) return std::string(bytes);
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
    if (IsWellFormedUtf8(text)) return std::string(text);
    return platform::Utf16ToUtf8(platform::Utf8ToUtf16Lenient(text));
}

void ExtractPlainText(std::string_view bytes, TextOutput& out) {
    const DecodedText decoded = DecodeText(bytes);
    if (decoded.Binary) return out.Unsupported("binary content (NUL bytes or control characters)");
    out.Append(decoded.Text);
}

}  // namespace quarnel::extract
