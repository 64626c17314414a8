// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support for thumbnails: small images made in memory with the stb
// writers, an EXIF orientation put into a JPEG, and reading a result back.

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "server/files/StbImage.h"

namespace imagetest {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool Near(const Rgb& o) const { return std::abs(r - o.r) < 60 && std::abs(g - o.g) < 60 && std::abs(b - o.b) < 60; }
};
inline const Rgb Red{255, 0, 0}, Green{0, 255, 0}, Blue{0, 0, 255}, White{255, 255, 255};

// An image whose upper left quarter is red, upper right quarter green and
// lower half blue: every turn and mirror of it looks different. With alpha,
// the blue half is fully transparent.
inline std::vector<unsigned char> Quadrants(int width, int height, int channels = 3) {
    std::vector<unsigned char> pixels;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const Rgb c = y >= height / 2 ? Blue : x < width / 2 ? Red : Green;
            pixels.insert(pixels.end(), {static_cast<unsigned char>(c.r), static_cast<unsigned char>(c.g),
                                         static_cast<unsigned char>(c.b)});
            if (channels == 4) pixels.push_back(y >= height / 2 ? 0 : 255);
        }
    }
    return pixels;
}

inline void Append(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

enum class Format { Png, Bmp, Jpeg };

inline std::string Encode(Format format, int width, int height, int channels = 3) {
    const std::vector<unsigned char> pixels = Quadrants(width, height, channels);
    std::string out;
    switch (format) {
    case Format::Png: stbi_write_png_to_func(Append, &out, width, height, channels, pixels.data(), 0); break;
    case Format::Bmp: stbi_write_bmp_to_func(Append, &out, width, height, channels, pixels.data()); break;
    case Format::Jpeg: stbi_write_jpg_to_func(Append, &out, width, height, channels, pixels.data(), 95); break;
    }
    return out;
}

// A TIFF structure whose first directory holds `entries` 12-byte entries
// (tag, type, count, value), in either byte order.
struct IfdEntry {
    std::uint16_t tag = 0x0112, type = 3;
    std::uint32_t count = 1;
    std::uint16_t value = 1;
};

inline std::string Tiff(const std::vector<IfdEntry>& entries, bool bigEndian, std::uint32_t ifdOffset = 8) {
    std::string t;
    auto u16 = [&](std::uint32_t v) {
        const char hi = static_cast<char>((v >> 8) & 0xFF), lo = static_cast<char>(v & 0xFF);
        t += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
    };
    auto u32 = [&](std::uint32_t v) {
        if (bigEndian) u16(v >> 16);
        u16(v & 0xFFFF);
        if (!bigEndian) u16(v >> 16);
    };
    t += bigEndian ? "MM" : "II";
    u16(42);
    u32(ifdOffset);
    u16(static_cast<std::uint32_t>(entries.size()));
    for (const IfdEntry& e : entries) {
        u16(e.tag);
        u16(e.type);
        u32(e.count);
        // A SHORT value fills the first two of the four value bytes.
        u16(e.value);
        u16(0);
    }
    u32(0);  // no next directory
    return t;
}

// An APP1 "Exif" segment around `tiff`.
inline std::string ExifSegment(const std::string& tiff) {
    const std::size_t length = 2 + 6 + tiff.size();
    return std::string("\xFF\xE1") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) +
           std::string("Exif\0\0", 6) + tiff;
}

// The JPEG with an Exif segment of orientation `orientation` right after its
// start marker.
inline std::string WithOrientation(const std::string& jpeg, int orientation, bool bigEndian = false) {
    IfdEntry entry;
    entry.value = static_cast<std::uint16_t>(orientation);
    return jpeg.substr(0, 2) + ExifSegment(Tiff({entry}, bigEndian)) + jpeg.substr(2);
}

// An image read back: its size and the colour at a point given in fractions
// of it.
struct Decoded {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
    Rgb At(double fx, double fy) const {
        const int x = static_cast<int>(fx * width), y = static_cast<int>(fy * height);
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

inline Decoded Decode(const std::string& bytes) {
    Decoded d;
    int channels = 0;
    unsigned char* p = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                             static_cast<int>(bytes.size()), &d.width, &d.height, &channels, 3);
    if (p) d.rgb.assign(p, p + static_cast<std::size_t>(d.width) * d.height * 3);
    stbi_image_free(p);
    return d;
}

}  // namespace imagetest
