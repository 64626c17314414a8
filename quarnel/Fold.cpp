/*
 * Maps UTF-8 text to a folded or a base form through table lookups by code point, tests whether
 * text already has such a form, and condenses text into a 64-bit mask. Decode is the step that
 * mapping and testing share. Bytes that do not decode are passed over one at a time, so malformed
 * input is kept as it is and the loops still advance.
 */
#include "quarnel/Fold.h"

#include <cstdint>
#include <optional>

#include "platform/AsciiText.h"
#include "quarnel/FoldTable.h"

namespace quarnel {

// Reads one code point at `at`, which must lie inside the text; length 0 means that none starts
// there. The lead byte gives the length and its own payload bits, and each further byte adds six.
// For C3 A9 the length is 2, the lead leaves 3, and (3 << 6) | 0x29 is U+00E9.
Decoded Decode(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
    const unsigned char lead = byte(0);
    const std::size_t length = lead >= 0xF0 && lead <= 0xF4 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC2 ? 2 : 0;
    // Leads from 0xF5 up got length 3 from the >= 0xE0 test above, so they need their own refusal.
    if (length == 0 || at + length > text.size() || lead >= 0xF5) return {};
    char32_t cp = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {};
        cp = (cp << 6) | (byte(i) & 0x3Fu);
    }
    // Overlong forms, surrogates and code points past U+10FFFF are no code points.
    if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return {};
    return {cp, length};
}

namespace {

using Lookup = std::optional<std::string_view> (*)(char32_t);

template <bool LowerAscii>
void FoldWith(std::string_view text, std::string& out, Lookup lookup) {
    // The result is appended to out. text must not point into out, whose buffer may move here.
    out.reserve(out.size() + text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (static_cast<unsigned char>(c) < 0x80) {
            out += LowerAscii ? platform::AsciiLower(c) : c;
            ++i;
            continue;
        }
        const Decoded d = Decode(text, i);
        if (d.length == 0) {  // not UTF-8: kept byte by byte
            out += c;
            ++i;
            continue;
        }
        const std::optional<std::string_view> mapped = lookup(d.codePoint);
        out.append(mapped ? *mapped : text.substr(i, d.length));
        i += d.length;
    }
}

// Walks the text in the same steps as FoldWith but stops at the first character that has a
// mapping, without building a string. The mapping itself is not compared with the source.
template <bool LowerAscii>
bool Unchanged(std::string_view text, Lookup lookup) {
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            if (LowerAscii && c >= 'A' && c <= 'Z') return false;
            ++i;
            continue;
        }
        const Decoded d = Decode(text, i);
        if (d.length != 0 && lookup(d.codePoint)) return false;
        i += d.length == 0 ? 1 : d.length;
    }
    return true;
}

}  // namespace

void FoldInto(std::string_view text, std::string& out) {
    FoldWith<true>(text, out, FoldedOf);
}

void BaseFormInto(std::string_view text, std::string& out) {
    FoldWith<false>(text, out, BaseFormOf);
}

std::string Fold(std::string_view text) {
    std::string out;
    FoldInto(text, out);
    return out;
}

std::string BaseForm(std::string_view text) {
    std::string out;
    BaseFormInto(text, out);
    return out;
}

bool IsFolded(std::string_view text) {
    return Unchanged<true>(text, FoldedOf);
}

bool IsBaseForm(std::string_view text) {
    return Unchanged<false>(text, BaseFormOf);
}

// The low half has a bit for each kind of character present, the high half a hashed bit for each
// pair of neighbours. A substring's bits are all set in the mask of the whole text, so a missing
// bit rules a match out, while a full set proves nothing. "a.b" gives 0x08000003 in the low half;
// empty text gives 0.
std::uint64_t CharMask(std::string_view folded) {
    static const auto table = [] {
        struct Table {
            std::uint32_t bit[256];
        } t{};
        for (int c = 0; c < 256; ++c) {
            std::uint32_t b;
            if (c >= 'a' && c <= 'z')
                b = 1u << (c - 'a');
            else if (c >= 'A' && c <= 'Z')
                b = 1u << (c - 'A');
            else if (c >= '0' && c <= '9')
                b = 1u << 26;
            else if (c == '.')
                b = 1u << 27;
            else if (c == ' ')
                b = 1u << 28;
            else if (c == '_' || c == '-')
                b = 1u << 29;
            else if (c >= 0x80)
                b = 1u << 30;
            else
                b = 1u << 31;
            t.bit[c] = b;
        }
        return t;
    }();
    std::uint32_t chars = 0, pairs = 0;
    unsigned previous = 0;
    for (std::size_t i = 0; i < folded.size(); ++i) {
        const unsigned c = static_cast<unsigned char>(folded[i]);
        chars |= table.bit[c];
        // The shift by 27 leaves 0 to 31, a valid bit number. Pairs hash the raw bytes, so unlike
        // the character bits they depend on letter case, and the text has to be folded first.
        if (i > 0) pairs |= 1u << (((previous * 0x9E3779B1u) ^ (c * 0x85EBCA77u)) >> 27);
        previous = c;
    }
    return (std::uint64_t{pairs} << 32) | chars;
}

}  // namespace quarnel
