// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/JpegCheck.h"

#include <cstddef>

namespace {

constexpr unsigned char Dht = 0xC4, Sos = 0xDA, Eoi = 0xD9;
constexpr std::size_t MaxSymbols = 256;

unsigned char At(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The segment that starts at `at` (its two length bytes) as far as the bytes
// reach; a decoder reads zeros past the end, which name no symbols.
std::string_view SegmentBody(std::string_view bytes, std::size_t at) {
    if (at + 2 > bytes.size()) return {};
    const std::size_t length = (std::size_t{At(bytes, at)} << 8) | At(bytes, at + 1);
    if (length < 2) return {};
    return bytes.substr(at + 2, length - 2);
}

// The tables of one DHT segment: a class and number byte, sixteen counts,
// then as many symbols as the counts add up to.
bool TablesSound(std::string_view body) {
    for (std::size_t pos = 0; pos < body.size();) {
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16 && pos + i < body.size(); ++i) symbols += At(body, pos + i);
        if (symbols > MaxSymbols) return false;
        pos += 17 + symbols;
    }
    return true;
}

// Every FF C4 from `from` on, whatever it lies in.
bool EveryTableSoundFrom(std::string_view bytes, std::size_t from) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
        if (At(bytes, i) == 0xFF && At(bytes, i + 1) == Dht && !TablesSound(SegmentBody(bytes, i + 2))) return false;
    }
    return true;
}

bool IsStandalone(unsigned char marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8);
}

}  // namespace

bool JpegTablesSound(std::string_view jpeg) {
    if (jpeg.size() < 2 || At(jpeg, 0) != 0xFF || At(jpeg, 1) != 0xD8) return true;
    std::size_t at = 2;
    // The segments before the first scan, each by its length, as a decoder
    // reads them: bytes between segments are passed over until the next FF
    // (as padding), and FF bytes before a marker as fill. Each step moves on
    // by at least one byte.
    while (at + 2 <= jpeg.size()) {
        const unsigned char marker = At(jpeg, at + 1);
        if (At(jpeg, at) != 0xFF || marker == 0xFF) {
            ++at;
            continue;
        }
        at += 2;
        if (IsStandalone(marker)) continue;
        if (marker == Eoi) return true;
        if (marker == Sos) return EveryTableSoundFrom(jpeg, at);
        if (marker == Dht && !TablesSound(SegmentBody(jpeg, at))) return false;
        const std::string_view body = SegmentBody(jpeg, at);
        at += 2 + body.size();
    }
    return true;
}
