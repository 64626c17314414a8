/*
 * Turns bytes into Base64 text and back, three bytes against four characters, by shifting each
 * group through a 24-bit number. Decoding works group by group, and one bad group drops the whole
 * result; empty input gives empty output both ways.
 */
#include "server/net/Base64.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr std::string_view Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int DigitValue(char c) {
    const std::size_t at = Alphabet.find(c);
    return at == std::string_view::npos ? -1 : static_cast<int>(at);
}

// The bytes of one group of four characters, of which the last `padding`
// are "=".
bool DecodeGroup(std::string_view group, std::size_t padding, std::string& out) {
    // Padding places count as zero digits. "TQ==" has the digits 19, 16, 0, 0, which put 77 into
    // the top byte: the one byte "M".
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        const int value = i < 4 - padding ? DigitValue(group[i]) : 0;
        if (value < 0) return false;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
    }
    for (std::size_t i = 0; i < 3 - padding; ++i) out.push_back(static_cast<char>(bits >> (16 - 8 * i) & 0xff));
    return true;
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
    std::string text;
    // Rounds up to whole groups: 4 bytes reserve 8 characters.
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t bits = 0;
        for (std::size_t k = 0; k < 3; ++k)
            bits = bits << 8 | (k < count ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        // `count` bytes need count + 1 characters, so a last group of one byte ends in two "=".
        for (std::size_t k = 0; k < 4; ++k) text.push_back(k <= count ? Alphabet[bits >> (18 - 6 * k) & 0x3f] : '=');
    }
    return text;
}

std::optional<std::string> DecodeBase64(std::string_view text) {
    if (text.size() % 4 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const std::string_view group = text.substr(i, 4);
        const bool last = i + 4 == text.size();
        // At most two "=" are counted; a third reaches DigitValue as an ordinary character and
        // fails there.
        std::size_t padding = 0;
        while (padding < 2 && group[3 - padding] == '=') ++padding;
        if ((padding > 0 && !last) || !DecodeGroup(group, padding, bytes)) return std::nullopt;
    }
    return bytes;
}
