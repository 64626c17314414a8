// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/JpegCheck.h"

#include <cstddef>

namespace {

constexpr unsigned char Dht = 0xC4, Sos = 0xDA, Eoi = 0xD9;
constexpr std::size_t MaxSymbols = 256;

unsigned char At(std::string_view bytes, std::size_t i) {
    return static_cast<unsigned char>(bytes[i]);
}

// The segment whose length bytes are at `at`: its length, and what it
// holds as far as the bytes reach.
std::size_t SegmentLength(std::string_view bytes, std::size_t at) {
    return at + 2 > bytes.size() ? 0 : (std::size_t{At(bytes, at)} << 8) | At(bytes, at + 1);
}

// The tables of the DHT segment whose length bytes are at `at`: a class and
// number byte, sixteen counts, then as many symbols as the counts add up to.
// A decoder reads each table whole, also past the segment's end (and zeros
// past the end of the bytes), before it finds the length wrong.
bool TablesSound(std::string_view bytes, std::size_t at) {
    const std::size_t length = SegmentLength(bytes, at);
    std::size_t read = 2;
    for (std::size_t pos = at + 2; read < length && pos < bytes.size();) {
        std::size_t symbols = 0;
        for (std::size_t i = 1; i <= 16 && pos + i < bytes.size(); ++i) symbols += At(bytes, pos + i);
        if (symbols > MaxSymbols) return false;
        pos += 17 + symbols;
        read += 17 + symbols;
    }
    return true;
}

// Every FF C4 from `from` on, whatever it lies in.
bool EveryTableSoundFrom(std::string_view bytes, std::size_t from) {
    for (std::size_t i = from; i + 1 < bytes.size(); ++i) {
        if (At(bytes, i) == 0xFF && At(bytes, i + 1) == Dht && !TablesSound(bytes, i + 2)) return false;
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
        if (marker == Dht && !TablesSound(jpeg, at)) return false;
        // A length below its own two bytes ends a decoder's reading.
        const std::size_t length = SegmentLength(jpeg, at);
        if (length < 2) return true;
        at += length;
    }
    return true;
}
