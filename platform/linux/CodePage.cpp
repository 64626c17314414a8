#include "platform/CodePage.h"

#include <iconv.h>
#include <cerrno>
#include <cstdlib>

#include "platform/AsciiText.h"

namespace platform {

namespace {

constexpr char16_t Replacement = 0xFFFD;

bool IsUtf8Name(const std::string& name) {
    std::string n;
    for (char c : name)
        if (c != '-' && c != '_') n += AsciiLower(c);
    return n == "utf8";
}

// iconv descriptor owned for the length of one conversion.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok()) iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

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
    if (i + len > s.size()) return 0;
    for (std::size_t k = 1; k < len; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (b(i + k) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
    return len;
}

void AppendUtf8(std::string& out, char32_t cp) {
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

// Reads one code point of UTF-16 at t[i]; a lone surrogate counts as one
// unit that is no character (returns false).
bool NextUtf16(std::u16string_view t, std::size_t& i, char32_t& cp) {
    char16_t u = t[i++];
    if (u >= 0xD800 && u <= 0xDBFF && i < t.size() && t[i] >= 0xDC00 && t[i] <= 0xDFFF) {
        cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (t[i++] - 0xDC00);
        return true;
    }
    cp = u;
    return !(u >= 0xD800 && u <= 0xDFFF);
}

std::string Utf16ToUtf8Replacing(std::u16string_view text, char defaultChar) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp;
        if (NextUtf16(text, i, cp))
            AppendUtf8(out, cp);
        else
            out += defaultChar;
    }
    return out;
}

}  // namespace

std::string AnsiCodePageName() {
    // Read at each call (it is one getenv), so that a test can switch it.
    const char* env = std::getenv("VIREON_CODEPAGE");
    return env && *env ? std::string(env) : std::string("UTF-8");
}

std::optional<std::u16string> Utf8ToUtf16Strict(std::string_view utf8) {
    std::u16string out;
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
            ++i;
        } else {
            AppendUtf16(out, cp);
            i += n;
        }
    }
    return out;
}

std::string Utf16ToUtf8(std::u16string_view text) {
    return Utf16ToUtf8Replacing(text, '?');
}

std::string Utf16ToAnsi(std::u16string_view text, char defaultChar) {
    if (defaultChar == 0) defaultChar = '?';
    const std::string cpName = AnsiCodePageName();
    if (IsUtf8Name(cpName)) return Utf16ToUtf8Replacing(text, defaultChar);

    Converter conv(cpName.c_str(), "UTF-16LE");
    if (!conv.ok()) return Utf16ToUtf8Replacing(text, defaultChar);

    // Little-endian units for iconv, whatever the host order.
    std::string in;
    in.reserve(text.size() * 2);
    for (char16_t u : text) {
        in += static_cast<char>(u & 0xFF);
        in += static_cast<char>(u >> 8);
    }
    std::string out;
    char buf[4096];
    char* src = in.data();
    std::size_t srcLeft = in.size();
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        std::size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        out.append(buf, dst - buf);
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        // EILSEQ/EINVAL: the character at src has no mapping (or is a lone
        // surrogate): put the default character and step over it.
        out += defaultChar;
        std::size_t step = 2;
        if (srcLeft >= 4) {
            unsigned u0 = static_cast<unsigned char>(src[0]) | (static_cast<unsigned char>(src[1]) << 8);
            unsigned u1 = static_cast<unsigned char>(src[2]) | (static_cast<unsigned char>(src[3]) << 8);
            if (u0 >= 0xD800 && u0 <= 0xDBFF && u1 >= 0xDC00 && u1 <= 0xDFFF) step = 4;
        }
        if (step > srcLeft) step = srcLeft;
        src += step;
        srcLeft -= step;
        iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    // Flush any shift state.
    char* dst = buf;
    std::size_t dstLeft = sizeof buf;
    iconv(conv.get(), nullptr, nullptr, &dst, &dstLeft);
    out.append(buf, dst - buf);
    return out;
}

std::u16string AnsiToUtf16(std::string_view text) {
    const std::string cpName = AnsiCodePageName();
    if (IsUtf8Name(cpName)) return Utf8ToUtf16Lenient(text);

    Converter conv("UTF-16LE", cpName.c_str());
    if (!conv.ok()) return Utf8ToUtf16Lenient(text);

    std::string in(text);
    std::string raw;
    char buf[4096];
    char* src = in.data();
    std::size_t srcLeft = in.size();
    std::u16string out;
    auto flushRaw = [&]() {
        for (std::size_t k = 0; k + 1 < raw.size(); k += 2)
            out += static_cast<char16_t>(static_cast<unsigned char>(raw[k]) |
                                         (static_cast<unsigned char>(raw[k + 1]) << 8));
        raw.erase(0, raw.size() & ~std::size_t{1});
    };
    while (srcLeft > 0) {
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        std::size_t r = iconv(conv.get(), &src, &srcLeft, &dst, &dstLeft);
        raw.append(buf, dst - buf);
        flushRaw();
        if (r != static_cast<std::size_t>(-1)) break;
        if (errno == E2BIG) continue;
        out += Replacement;
        ++src;
        --srcLeft;
        iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

std::string Utf8ToAnsi(std::string_view utf8, char defaultChar) {
    return Utf16ToAnsi(Utf8ToUtf16Lenient(utf8), defaultChar);
}

std::string AnsiToUtf8(std::string_view text) {
    return Utf16ToUtf8(AnsiToUtf16(text));
}

}  // namespace platform
