#include "quarnel/Fold.h"

#include <cstdint>

#include "platform/AsciiText.h"

namespace quarnel {

namespace {

// Lower-case partner of a two-byte UTF-8 code point, or the code point itself.
std::uint32_t FoldCodePoint(std::uint32_t cp) {
    if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;  // Latin-1 letters
    if (cp >= 0x100 && cp <= 0x17F) {                              // Latin Extended-A
        if (cp == 0x130) return cp;                                // dotted I: no simple partner
        if (cp == 0x178) return 0xFF;
        if ((cp >= 0x100 && cp <= 0x137) || (cp >= 0x14A && cp <= 0x177)) return cp | 1;
        if ((cp >= 0x139 && cp <= 0x148) || (cp >= 0x179 && cp <= 0x17E)) return (cp & 1) ? cp + 1 : cp;
        return cp;
    }
    if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;  // Greek
    if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;                 // Cyrillic
    if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
    return cp;
}

}  // namespace

void FoldTo(std::string_view text, char* out) {
    const std::size_t n = text.size();
    for (std::size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out[i] = platform::AsciiLower(static_cast<char>(c));
        } else if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            std::uint32_t cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
            cp = FoldCodePoint(cp);  // stays a two-byte code point
            out[i] = static_cast<char>(0xC0 | (cp >> 6));
            out[i + 1] = static_cast<char>(0x80 | (cp & 0x3F));
            ++i;
        } else {
            out[i] = static_cast<char>(c);
        }
    }
}

void FoldInto(std::string_view text, std::string& out) {
    std::size_t at = out.size();
    out.resize(at + text.size());
    FoldTo(text, out.data() + at);
}

std::uint32_t CharMask(std::string_view folded) {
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
    std::uint32_t mask = 0;
    for (unsigned char c : folded) mask |= table.bit[c];
    return mask;
}

std::string Fold(std::string_view text) {
    std::string out;
    FoldInto(text, out);
    return out;
}

}  // namespace quarnel
