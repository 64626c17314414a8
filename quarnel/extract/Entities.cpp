// SPDX-License-Identifier: GPL-3.0-or-later
// Character references: a fixed table of names and the numeric forms.

#include "quarnel/extract/Entities.h"

#include <array>
#include <utility>

#include "platform/AsciiText.h"

namespace quarnel::extract {

namespace {

// Turns one character reference at the start of a text into a code point and the number of bytes
// it takes. DecodeEntity finds the semicolon within a short window, then hands what lies between
// to the numeric reader or to a lookup in the name tables. A length of 0 travels back through all
// of them as "not a reference", and the caller then keeps the '&' as it stands.
constexpr std::size_t MaxReference = 12;  // "&#x10FFFF;" and the longest name in the table

struct NamedEntity {
    std::string_view Name;
    char32_t CodePoint;
};

constexpr std::array<NamedEntity, 5> XmlNames{{{"amp", '&'}, {"lt", '<'}, {"gt", '>'}, {"quot", '"'}, {"apos", '\''}}};

// Names are compared with their case: "auml" is ä, "Auml" is Ä.
constexpr std::array<NamedEntity, 40> HtmlNames{{
    {"nbsp", 0xA0},    {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026}, {"mdash", 0x2014},
    {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C}, {"rdquo", 0x201D},  {"laquo", 0xAB},
    {"raquo", 0xBB},   {"bull", 0x2022},  {"middot", 0xB7},  {"deg", 0xB0},     {"euro", 0x20AC},   {"pound", 0xA3},
    {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},    {"para", 0xB6},    {"times", 0xD7},    {"divide", 0xF7},
    {"auml", 0xE4},    {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},     {"Uuml", 0xDC},
    {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},  {"agrave", 0xE0},  {"aacute", 0xE1},   {"ccedil", 0xE7},
    {"ntilde", 0xF1},  {"oacute", 0xF3},  {"iacute", 0xED},  {"uacute", 0xFA},
}};

// body is what follows "&#", without the semicolon. "&#233;" arrives as "233" and builds 2, 23,
// 233, which is é, with length 6.
DecodedEntity Numeric(std::string_view body, std::size_t length) {
    const bool hex = !body.empty() && (body[0] == 'x' || body[0] == 'X');
    if (hex) body.remove_prefix(1);
    if (body.empty()) return {};
    char32_t value = 0;
    for (char c : body) {
        const int digit = hex ? platform::HexDigitValue(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return {};
        value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
        // Checked after each digit, so value cannot overflow: the largest value carried on,
        // 0x10FFFF, times 16 plus 15 still fits 32 bits.
        if (value > 0x10FFFF) return {0xFFFD, length};
    }
    // A reference to NUL becomes the replacement character, so no NUL byte gets into the text.
    if (value == 0) value = 0xFFFD;
    return {value, length};
}

template <std::size_t N>
DecodedEntity Named(const std::array<NamedEntity, N>& table, std::string_view name, std::size_t length) {
    for (const NamedEntity& entry : table)
        if (entry.Name == name) return {entry.CodePoint, length};
    return {};
}

}  // namespace

DecodedEntity DecodeEntity(std::string_view text, bool htmlNames) {
    const std::size_t semicolon = text.substr(0, MaxReference).find(';');
    // Once text[0] is known to be '&', the semicolon is at 1 or later, so semicolon - 1 below
    // cannot wrap. For "&amp;" it is at 4: body "amp", length 5.
    if (text.empty() || text[0] != '&' || semicolon == std::string_view::npos) return {};
    const std::string_view body = text.substr(1, semicolon - 1);
    const std::size_t length = semicolon + 1;
    if (!body.empty() && body[0] == '#') return Numeric(body.substr(1), length);
    DecodedEntity entity = Named(XmlNames, body, length);
    if (entity.Length == 0 && htmlNames) entity = Named(HtmlNames, body, length);
    return entity;
}

}  // namespace quarnel::extract
