// The UTF-8 and UTF-16 conversions and the pairs built on them, the same on
// every host.

#include "platform/CodePage.h"

namespace platform {

namespace {

constexpr char16_t Replacement = 0xFFFD;

// Expects a code point that is no surrogate and at most 0x10FFFF, which DecodeOne guarantees.
// U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower ten, 0x200,
// give DE00.
void AppendUtf16(std::u16string& out, char32_t cp) {
    if (cp >= 0x10000) {
        cp -= 0x10000;
        out += static_cast<char16_t>(0xD800 + (cp >> 10));
        out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out += static_cast<char16_t>(cp);
    }
}

// Decodes one well-formed UTF-8 sequence at s[i]; returns its length, or 0
// when the bytes there are not one.
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = b(i);
    if (c < 0x80) {
        cp = c;
        return 1;
    }
    std::size_t len;
    char32_t min;
    // C0 and C1 are left out because they could only begin overlong forms. They end in the final
    // branch, as does a stray continuation byte (80 to BF).
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
        cp = c & 0x1F;
        min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
        min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return 0;
    }
    // Has to come before the loop, which would otherwise read past the end of a truncated
    // sequence.
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    // The lead byte alone cannot rule these out: E0 80 AF decodes to 0x2F, below the minimum
    // 0x800, and F4 90 80 80 to 0x110000. By now cp has been written, so callers must go by the
    // returned length.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

// Reads one code point of UTF-16 at t[i]; a lone surrogate counts as one
// unit that is no character (returns false).
bool NextUtf16(std::u16string_view t, std::size_t& i, char32_t& cp) {
    char16_t u = t[i++];
    if (u >= 0xD800 && u <= 0xDBFF && i < t.size() && t[i] >= 0xDC00 && t[i] <= 0xDFFF) {
        // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The second unit is consumed
        // only here; after an unpaired surrogate, i stands on the next unit, which is then judged
        // by itself.
        cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (t[i++] - 0xDC00);
        return true;
    }
    cp = u;
    return !(u >= 0xD800 && u <= 0xDFFF);
}

}  // namespace

void AppendUtf8(std::string& out, char32_t cp) {
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
    std::u16string out;
    // Enough for the whole result: sequences of one to three bytes become one unit, and four bytes
    // become two.
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t n = DecodeOne(utf8, i, cp);
        if (n == 0) return std::nullopt;
        AppendUtf16(out, cp);
        i += n;
    }
    return out;
}

std::u16string Utf8ToUtf16Lenient(std::string_view utf8) {
    std::u16string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t cp;
        std::size_t n = DecodeOne(utf8, i, cp);
        if (n == 0) {
            out += Replacement;
            // Skips one byte, not the length the lead byte announced, so valid text after a broken
            // sequence survives: E2 41 becomes U+FFFD and "A".
            ++i;
        } else {
            AppendUtf16(out, cp);
            i += n;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text, char replacement) {
    std::string out;
    // Only a starting size, since a single unit can need three bytes.
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (NextUtf16(text, i, cp))
            AppendUtf8(out, cp);
        else
            out += replacement;
    }
    return out;
}

// The convenience pairs, by way of UTF-16 and the host's code page.
std::string Utf8ToAnsi(std::string_view utf8, char defaultChar) {
    return Utf16ToAnsi(Utf8ToUtf16Lenient(utf8), defaultChar);
}

std::string AnsiToUtf8(std::string_view text) {
    return Utf16ToUtf8(AnsiToUtf16(text));
}

}  // namespace platform
