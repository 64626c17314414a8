/*
 * Decodes and encodes percent escapes and cuts the path out of a request target. UrlDecode
 * resolves escapes through EscapedByteAt, then lets IsUtf8 decide whether the bytes go through the
 * code page conversion. DecodeQueryValue is a separate decoder with its own rules for "+" and for
 * a "%" near the end, so the two are not interchangeable.
 */
#include "server/net/Url.h"

#include "platform/AsciiText.h"
#include "platform/CodePage.h"

namespace {

// The byte a "%" escape at s[i] stands for, and how many digits it used; -1
// when there is none. At the very end of the text one digit is enough.
int EscapedByteAt(const std::string& s, std::size_t i, std::size_t& used) {
    // s[i] must be the "%" itself; with i inside the string the subtraction cannot wrap below
    // zero.
    const std::size_t after = s.size() - i - 1;  // bytes after the "%"
    if (after >= 2) {
        const int a = platform::HexDigitValue(s[i + 1]);
        const int b = platform::HexDigitValue(s[i + 2]);
        if (a < 0 || b < 0) return -1;
        used = 2;
        return a * 16 + b;
    }
    if (after == 1) {
        used = 1;
        return platform::HexDigitValue(s[i + 1]);
    }
    return -1;
}

}  // namespace

void UrlDecode(std::string& s) {
    // Text without any escape is left exactly as it came, so raw UTF-8 bytes in it are not
    // converted either.
    if (s.find('%') == std::string::npos) return;
    std::string out;
    out.reserve(s.size());
    bool high = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        std::size_t used = 0;
        const int value = s[i] == '%' ? EscapedByteAt(s, i, used) : -1;
        if (value >= 0) {
            out += static_cast<char>(value);
            if (value > 128) high = true;
            i += used;
        } else {
            // A "%" without usable digits is copied as it stands, and the characters after it are
            // then read in their own turn.
            out += s[i];
        }
    }
    if (high && IsUtf8(out))
        s = platform::Utf8ToAnsi(out, '@');
    else
        s = std::move(out);
}

bool IsUtf8(std::string_view s) {
    const std::size_t zero = s.find('\0');
    if (zero != std::string_view::npos) s = s.substr(0, zero);
    // Plain ASCII must answer false, since it needs no conversion; only a complete sequence of two
    // or three bytes sets this.
    bool multibyte = false;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t follow;
        if (c < 0x80)
            follow = 0;
        else if (c >= 0xC0 && c <= 0xDF)
            follow = 1;
        else if (c >= 0xE0 && c <= 0xEF)
            follow = 2;
        else
            return false;  // continuation byte in lead position, or 0xF0 and up
        for (std::size_t k = 1; k <= follow; ++k) {
            // A sequence cut short by the end of the text, or by the zero byte where s was cut
            // above, makes the whole text fail.
            if (i + k >= s.size()) return false;
            const unsigned char f = static_cast<unsigned char>(s[i + k]);
            if (f < 0x80 || f > 0xBF) return false;
        }
        if (follow > 0) multibyte = true;
        i += follow + 1;
    }
    return multibyte;
}

std::string_view TargetPath(std::string_view target) {
    std::string_view rest = target;
    const std::size_t end = rest.find_first_of("?#");
    if (end != std::string_view::npos) rest = rest.substr(0, end);
    // Absolute form: the path begins at the first "/" after the authority.
    const std::size_t scheme = rest.find("://");
    if (scheme != std::string_view::npos && rest.find('/') > scheme) {
        rest = rest.substr(scheme + 3);
        const std::size_t slash = rest.find('/');
        rest = slash == std::string_view::npos ? std::string_view() : rest.substr(slash);
    }
    return rest.empty() ? std::string_view("/") : rest;
}

std::string DecodeQueryValue(std::string_view value) {
    std::string result;
    result.reserve(value.size());
    const std::size_t n = value.size();
    for (std::size_t i = 0; i < n; ++i) {
        const char c = value[i];
        if (c == '+') {
            result += ' ';
        } else if (c == '%') {
            // A "%" too near the end to carry two digits cuts the value off.
            if (i + 2 >= n) break;
            const int high = platform::HexDigitValue(value[i + 1]);
            const int low = platform::HexDigitValue(value[i + 2]);
            if (high >= 0 && low >= 0) {
                result += static_cast<char>(high * 16 + low);
                i += 2;
            } else {
                // Only the "%" is consumed, so the next characters may still be decoded: "%%41"
                // gives "%A".
                result += '%';
            }
        } else {
            result += c;
        }
    }
    return result;
}

std::string PercentEncode(std::string_view bytes, bool (*keep)(unsigned char)) {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (char ch : bytes) {
        // The shift needs an unsigned byte: 0xE9 gives indexes 14 and 9, hence "%E9", where a
        // negative char would index before the table.
        const auto c = static_cast<unsigned char>(ch);
        if (keep(c)) {
            out += ch;
        } else {
            out += '%';
            out += Hex[c >> 4];
            out += Hex[c & 0x0F];
        }
    }
    return out;
}
