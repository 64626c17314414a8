/*
 * Serialises a JSON document to ASCII text by walking it recursively. AppendJson picks the writer
 * by value type, and the object and array writers call it again for each child with the depth
 * raised by one. Every function appends to the same output string, and keys and string values
 * alike go through AppendEscapedString, which decodes UTF-8 one code point at a time.
 */
#include "server/search/JsonWriter.h"

#include <cstdint>
#include <string_view>

namespace {

constexpr char LowerHex[] = "0123456789abcdef";

void AppendUnitEscape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += LowerHex[(unit >> shift) & 0xF];
}

// Decodes the UTF-8 sequence at s[i] (advancing i); a byte that starts no
// well-formed sequence gives U+FFFD.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    std::uint32_t cp = 0, minimum = 0;
    // C0 and C1 could only start overlong forms, and F5 upwards would pass U+10FFFF, so neither
    // range is accepted as a first byte.
    if (c < 0x80) {
        ++i;
        return c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, cp = c & 0x1F, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, cp = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, cp = c & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    // Each failure skips one byte only, so the bytes after it are examined afresh: a text ending
    // in E2 82 gives U+FFFD twice.
    if (i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Refuses overlong forms (E0 80 80 gives 0, below 0x800) and encoded surrogates (ED A0 80
    // gives 0xD800).
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

void AppendEscapedString(std::string& out, std::string_view text) {
    out += '"';
    // NextCodePoint moves i on by at least one byte, which is what ends this loop.
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, i);
        if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) {
            out += static_cast<char>(cp);
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '/': out += "\\/"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (cp >= 0x10000) {  // a pair of UTF-16 surrogates
            const std::uint32_t v = cp - 0x10000;
            AppendUnitEscape(out, 0xD800 + (v >> 10));
            AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnitEscape(out, cp);
        }
    }
    out += '"';
}

void AppendNewLine(std::string& out, bool indented, int depth) {
    if (!indented) return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

// Declared ahead because the object and array writers call it and it calls them.
void AppendJson(std::string& out, const TJsonDocument& value, bool indented, int depth);

void AppendObject(std::string& out, const TJsonDocument& value, bool indented, int depth) {
    if (value.empty()) {
        out += "{}";
        return;
    }
    out += '{';
    bool first = true;
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        AppendNewLine(out, indented, depth + 1);
        AppendEscapedString(out, it.key());
        out += indented ? ": " : ":";
        AppendJson(out, it.value(), indented, depth + 1);
    }
    // Back at the parent's depth, so the closing brace lines up with the line that opened the
    // object.
    AppendNewLine(out, indented, depth);
    out += '}';
}

void AppendArray(std::string& out, const TJsonDocument& value, bool indented, int depth) {
    if (value.empty()) {
        out += "[]";
        return;
    }
    out += '[';
    bool first = true;
    for (const TJsonDocument& element : value) {
        if (!first) out += ',';
        first = false;
        AppendNewLine(out, indented, depth + 1);
        AppendJson(out, element, indented, depth + 1);
    }
    AppendNewLine(out, indented, depth);
    out += ']';
}

// Recursion goes as deep as the document is nested, so stack use grows with the nesting.
void AppendJson(std::string& out, const TJsonDocument& value, bool indented, int depth) {
    switch (value.type()) {
    case TJsonDocument::value_t::object: AppendObject(out, value, indented, depth); return;
    case TJsonDocument::value_t::array: AppendArray(out, value, indented, depth); return;
    case TJsonDocument::value_t::string: AppendEscapedString(out, value.get_ref<const std::string&>()); return;
    // A number that is not finite comes out as null.
    default:
        // Numbers, true, false and null: the library writes them the same
        // in every locale.
        out += value.dump();
        return;
    }
}

}  // namespace

std::string WriteEscapedJson(const TJsonDocument& document, bool indented) {
    std::string out;
    AppendJson(out, document, indented, 0);
    return out;
}
