/*
 * Converts between UTF-16 and the narrow code page named by VIREON_CODEPAGE, UTF-8 when that is
 * unset or empty. UTF-8 names skip iconv, and a name iconv does not know falls back to the same
 * UTF-8 functions. Otherwise both directions run iconv through a fixed buffer in a loop and put a
 * substitute where input cannot be converted, so neither reports an error to the caller.
 */
#include "platform/CodePage.h"

#include <iconv.h>
#include <cerrno>
#include <cstdlib>

#include "platform/AsciiText.h"

namespace platform {

namespace {

constexpr char16_t Replacement = 0xFFFD;

// Ignores case, hyphens and underscores: "UTF-8", "utf8" and "Utf_8" all match.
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
    // A copy would close the same descriptor twice.
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;
    // iconv_open reports failure as -1 cast to the pointer type, not as null.
    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return cd_; }

private:
    iconv_t cd_;
};

}  // namespace

std::string AnsiCodePageName() {
    // Read at each call (it is one getenv), so that a test can switch it.
    const char* env = std::getenv("VIREON_CODEPAGE");
    return env && *env ? std::string(env) : std::string("UTF-8");
}

bool AnsiIsUtf8() {
    return IsUtf8Name(AnsiCodePageName());
}

std::string Utf16ToAnsi(std::u16string_view text, char defaultChar) {
    // A zero would put a NUL into the middle of the result.
    if (defaultChar == 0) defaultChar = '?';
    const std::string cpName = AnsiCodePageName();
    if (IsUtf8Name(cpName)) return Utf16ToUtf8(text, defaultChar);

    // Naming the byte order keeps iconv from writing or expecting a byte order mark.
    Converter conv(cpName.c_str(), "UTF-16LE");
    if (!conv.ok()) return Utf16ToUtf8(text, defaultChar);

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
        // Taken over before the result is looked at, because iconv may have converted a good part
        // before it stopped.
        out.append(buf, dst - buf);
        if (r != static_cast<std::size_t>(-1)) break;
        // Only the buffer was full; src and srcLeft already point past what was converted, so the
        // next round goes on from there.
        if (errno == E2BIG) continue;
        // EILSEQ/EINVAL: the character at src has no mapping (or is a lone
        // surrogate): put the default character and step over it.
        out += defaultChar;
        // One unit is 2 bytes, a surrogate pair 4. U+1F600 is D83D DE00 and so yields one default
        // character, not two; a lone D83D is stepped over by itself.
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
        // Keeps an odd last byte for the next round: of 5 bytes, 4 make two units and 1 stays.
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
        // Steps over a single byte, so a sequence cut off at the end of the text gives one
        // replacement character for each byte left.
        out += Replacement;
        ++src;
        --srcLeft;
        iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
    }
    return out;
}

}  // namespace platform
