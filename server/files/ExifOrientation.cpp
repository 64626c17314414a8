// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/ExifOrientation.h"

#include <cstdint>
#include <optional>

namespace {

constexpr int Upright = 1;
constexpr std::uint16_t OrientationTag = 0x0112;
constexpr std::uint16_t ShortType = 3;
constexpr std::size_t IfdEntrySize = 12;

// Reads of the TIFF structure in its byte order; nullopt past its end.
class TiffReader {
public:
    TiffReader(std::string_view bytes, bool bigEndian) : bytes_(bytes), bigEndian_(bigEndian) {}

    std::optional<std::uint16_t> U16(std::size_t at) const {
        // Compared by subtraction, since `at + 2` could wrap round for a huge `at`.
        if (at > bytes_.size() || bytes_.size() - at < 2) return std::nullopt;
        const auto b0 = static_cast<unsigned char>(bytes_[at]), b1 = static_cast<unsigned char>(bytes_[at + 1]);
        return static_cast<std::uint16_t>(bigEndian_ ? (b0 << 8) | b1 : (b1 << 8) | b0);
    }
    std::optional<std::uint32_t> U32(std::size_t at) const {
        // The half at the lower address is the high one in big-endian order and the low one
        // otherwise.
        const auto high = U16(bigEndian_ ? at : at + 2), low = U16(bigEndian_ ? at + 2 : at);
        if (!high || !low) return std::nullopt;
        return (std::uint32_t{*high} << 16) | *low;
    }

private:
    std::string_view bytes_;
    bool bigEndian_;
};

// Does not check bounds: the caller makes sure that two bytes lie at `at`.
std::uint16_t BigEndian16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>((static_cast<unsigned char>(bytes[at]) << 8) |
                                      static_cast<unsigned char>(bytes[at + 1]));
}

// Markers without a length: TEM and the restart markers.
bool IsStandalone(unsigned char marker) {
    return marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7);
}

}  // namespace

int TiffOrientation(std::string_view tiff) {
    if (tiff.size() < 8) return Upright;
    const std::string_view order = tiff.substr(0, 4);
    // The length is given because the mark holds a NUL, at which a plain literal would end.
    const bool bigEndian = order == std::string_view("MM\0*", 4);
    if (!bigEndian && order != std::string_view("II*\0", 4)) return Upright;
    const TiffReader read(tiff, bigEndian);
    // Only the first directory is read: the orientation belongs to the main
    // image, and no offset is followed twice.
    const auto ifd = read.U32(4);
    const auto count = ifd ? read.U16(*ifd) : std::nullopt;
    if (!count) return Upright;
    for (std::size_t i = 0; i < *count; ++i) {
        // A directory is a two-byte count, then entries of 12 bytes: with the directory at 8, the
        // entries start at 10, 22, 34 and so on.
        const std::size_t entry = *ifd + 2 + i * IfdEntrySize;
        const auto tag = read.U16(entry);
        // A count larger than the bytes can hold ends here, at the first entry past them.
        if (!tag) return Upright;
        if (*tag != OrientationTag) continue;
        const auto type = read.U16(entry + 2);
        // A short value fills the first two bytes of the four-byte value field in either byte
        // order, so U16 at entry + 8 fits both.
        const auto value = read.U16(entry + 8);
        // A type that could not be read is nullopt, which differs from ShortType and so also ends
        // as upright.
        if (type != ShortType || !value || *value < 1 || *value > 8) return Upright;
        return *value;
    }
    return Upright;
}

int ExifOrientation(std::string_view jpeg) {
    static constexpr std::string_view ExifMark("Exif\0\0", 6);
    if (jpeg.size() < 4 || static_cast<unsigned char>(jpeg[0]) != 0xFF || static_cast<unsigned char>(jpeg[1]) != 0xD8)
        return Upright;
    std::size_t at = 2;
    // Segments up to the first scan; each step moves on by at least two bytes.
    while (at + 2 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at]) != 0xFF) return Upright;
        const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
        at += 2;
        if (marker == 0xFF) {  // fill byte before a marker
            // Steps back so that the second FF is tried as the start of a marker: for FF FF E1 at
            // 2, `at` goes to 4, then 3, where FF E1 is read.
            --at;
            continue;
        }
        if (IsStandalone(marker)) continue;
        if (marker == 0xDA || marker == 0xD9 || at + 2 > jpeg.size()) return Upright;
        const std::size_t length = BigEndian16(jpeg, at);
        // The length counts its own two bytes, so 16 means a body of 14; below 2 the subtraction
        // for the body would wrap round.
        if (length < 2 || length > jpeg.size() - at) return Upright;
        const std::string_view body = jpeg.substr(at + 2, length - 2);
        // APP1 segments of another kind lack the mark and are passed over like any other; the
        // first one with it decides the answer.
        if (marker == 0xE1 && body.starts_with(ExifMark)) return TiffOrientation(body.substr(ExifMark.size()));
        at += length;
    }
    return Upright;
}
