// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/Thumbnail.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <vector>

#include "server/files/ExifOrientation.h"
#include "server/files/JpegCheck.h"
#include "server/files/StbImage.h"

#if VIREON_WITH_WEBP
#include <webp/decode.h>
#endif

namespace {

constexpr int JpegQuality = 82;
constexpr int Channels = 3;

// Pixels as rows of RGB bytes.
struct Pixels {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;
};

// A decoded image in the decoder's own buffer, RGB bytes too.
struct Decoded {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char, void (*)(void*)> rgb{nullptr, nullptr};
};

enum class Kind { Unknown, Stb, WebP };

Kind KindOf(std::string_view bytes) {
    if (bytes.starts_with("\xFF\xD8\xFF") || bytes.starts_with("\x89PNG\r\n\x1A\n") || bytes.starts_with("GIF87a") ||
        bytes.starts_with("GIF89a") || bytes.starts_with("BM"))
        return Kind::Stb;
    if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return Kind::WebP;
    return Kind::Unknown;
}

// Transparent parts are shown on white, as a page shows them. RGBA becomes
// RGB in the same buffer: each pixel is read before anything is written over it.
void FlattenOnWhite(unsigned char* pixels, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned alpha = pixels[i * 4 + 3];
        for (int c = 0; c < Channels; ++c)
            pixels[i * Channels + c] =
                static_cast<unsigned char>((pixels[i * 4 + c] * alpha + 255 * (255 - alpha)) / 255);
    }
}

std::size_t PixelCount(const Decoded& image) {
    return static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

// Reads the size first: nothing over the budget is decoded.
TThumbnailOutcome DecodeStb(std::string_view bytes, const TThumbnailLimits& limits, Decoded& out) {
    if (bytes.size() > INT_MAX) return TThumbnailOutcome::TooLarge;
    if (!JpegTablesSound(bytes)) return TThumbnailOutcome::Undecodable;
    const auto* data = reinterpret_cast<const stbi_uc*>(bytes.data());
    const int length = static_cast<int>(bytes.size());
    int width = 0, height = 0, components = 0;
    if (!stbi_info_from_memory(data, length, &width, &height, &components)) return TThumbnailOutcome::Undecodable;
    if (std::int64_t{width} * height > limits.MaxPixels) return TThumbnailOutcome::TooLarge;
    const bool alpha = components == 2 || components == 4;
    // No block of a sound image is larger than its pixels at 16 bits in four
    // channels, plus a filter byte a row.
    const TStbAllocationLimit bound(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 8 +
                                    static_cast<std::size_t>(height) + 65536);
    out.rgb = {stbi_load_from_memory(data, length, &width, &height, &components, alpha ? 4 : Channels),
               stbi_image_free};
    if (!out.rgb || width <= 0 || height <= 0) return TThumbnailOutcome::Undecodable;
    out.width = width;
    out.height = height;
    if (alpha) FlattenOnWhite(out.rgb.get(), PixelCount(out));
    return TThumbnailOutcome::Made;
}

TThumbnailOutcome DecodeWebP([[maybe_unused]] std::string_view bytes, [[maybe_unused]] const TThumbnailLimits& limits,
                             [[maybe_unused]] Decoded& out) {
#if VIREON_WITH_WEBP
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    int width = 0, height = 0;
    if (!WebPGetInfo(data, bytes.size(), &width, &height)) return TThumbnailOutcome::Undecodable;
    if (std::int64_t{width} * height > limits.MaxPixels) return TThumbnailOutcome::TooLarge;
    out.rgb = {WebPDecodeRGBA(data, bytes.size(), &width, &height), WebPFree};
    if (!out.rgb || width <= 0 || height <= 0) return TThumbnailOutcome::Undecodable;
    out.width = width;
    out.height = height;
    FlattenOnWhite(out.rgb.get(), PixelCount(out));
    return TThumbnailOutcome::Made;
#else
    return TThumbnailOutcome::NotAnImage;
#endif
}

bool SwapsSides(int orientation) {
    return orientation >= 5;
}

// The size of the thumbnail as stored (before it is turned): at most
// `maxSide` on the longer side once upright, never larger than the image.
void ScaledSize(const Decoded& image, int maxSide, int& width, int& height) {
    const double scale = std::min(1.0, static_cast<double>(maxSide) / std::max(image.width, image.height));
    width = std::clamp(static_cast<int>(std::lround(image.width * scale)), 1, image.width);
    height = std::clamp(static_cast<int>(std::lround(image.height * scale)), 1, image.height);
}

// RGB rows seen without owning them.
struct View {
    const unsigned char* rgb = nullptr;
    int width = 0, height = 0;
};

// Averages each `factor` x `factor` block into one pixel (the last columns
// and rows that fill no block are left out): one quick pass that takes a
// camera photo most of the way down, so the finer filter works on few pixels.
Pixels ShrinkByBlocks(View image, int factor) {
    Pixels out;
    out.width = image.width / factor;
    out.height = image.height / factor;
    const std::size_t rowValues = static_cast<std::size_t>(out.width) * Channels;
    out.rgb.resize(rowValues * static_cast<std::size_t>(out.height));
    std::vector<std::uint32_t> sums(rowValues);
    const std::uint32_t area = static_cast<std::uint32_t>(factor) * static_cast<std::uint32_t>(factor);
    for (int y = 0; y < out.height; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int k = 0; k < factor; ++k) {
            const unsigned char* row = image.rgb + (static_cast<std::size_t>(y) * factor + k) *
                                                       static_cast<std::size_t>(image.width) * Channels;
            for (std::size_t x = 0; x < static_cast<std::size_t>(out.width); ++x)
                for (int j = 0; j < factor; ++j)
                    for (int c = 0; c < Channels; ++c) sums[x * Channels + c] += row[(x * factor + j) * Channels + c];
        }
        unsigned char* target = out.rgb.data() + static_cast<std::size_t>(y) * rowValues;
        for (std::size_t i = 0; i < rowValues; ++i) target[i] = static_cast<unsigned char>(sums[i] / area);
    }
    return out;
}

bool Resize(View image, int width, int height, Pixels& out) {
    out.width = width;
    out.height = height;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * Channels;
    if (width == image.width && height == image.height) {
        out.rgb.assign(image.rgb, image.rgb + size);
        return true;
    }
    out.rgb.resize(size);
    return stbir_resize_uint8(image.rgb, image.width, image.height, 0, out.rgb.data(), width, height, 0, Channels) != 0;
}

// The thumbnail's pixels as stored: blocks averaged while the image is more
// than twice as large (the filter then still has two pixels or more for
// each of its own), the rest by stb's filter.
bool MakeSmaller(const Decoded& image, int width, int height, Pixels& out) {
    const int factor = std::min(image.width / width, image.height / height) / 2;
    const View whole{image.rgb.get(), image.width, image.height};
    if (factor < 2) return Resize(whole, width, height, out);
    const Pixels shrunk = ShrinkByBlocks(whole, factor);
    return Resize(View{shrunk.rgb.data(), shrunk.width, shrunk.height}, width, height, out);
}

// Where the upright pixel (x, y) lies in the stored image, per EXIF.
void SourceOf(int orientation, int x, int y, int width, int height, int& sx, int& sy) {
    switch (orientation) {
    case 2: sx = width - 1 - x, sy = y; break;
    case 3: sx = width - 1 - x, sy = height - 1 - y; break;
    case 4: sx = x, sy = height - 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = height - 1 - x; break;
    case 7: sx = width - 1 - y, sy = height - 1 - x; break;
    case 8: sx = width - 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
    }
}

Pixels Upright(const Pixels& stored, int orientation) {
    Pixels out;
    out.width = SwapsSides(orientation) ? stored.height : stored.width;
    out.height = SwapsSides(orientation) ? stored.width : stored.height;
    out.rgb.resize(stored.rgb.size());
    for (int y = 0; y < out.height; ++y) {
        for (int x = 0; x < out.width; ++x) {
            int sx = 0, sy = 0;
            SourceOf(orientation, x, y, stored.width, stored.height, sx, sy);
            const std::size_t from = (static_cast<std::size_t>(sy) * stored.width + sx) * Channels;
            const std::size_t to = (static_cast<std::size_t>(y) * out.width + x) * Channels;
            std::copy_n(&stored.rgb[from], Channels, &out.rgb[to]);
        }
    }
    return out;
}

void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

}  // namespace

TThumbnail MakeThumbnail(std::string_view bytes, int maxSide, const TThumbnailLimits& limits) {
    TThumbnail thumb;
    const Kind kind = KindOf(bytes);
    if (kind == Kind::Unknown || maxSide < 1) return thumb;
    Decoded image;
    thumb.Outcome = kind == Kind::Stb ? DecodeStb(bytes, limits, image) : DecodeWebP(bytes, limits, image);
    if (thumb.Outcome != TThumbnailOutcome::Made) return thumb;

    const int orientation = kind == Kind::Stb ? ExifOrientation(bytes) : 1;
    // The longer side is the same either way up.
    int width = 0, height = 0;
    ScaledSize(image, maxSide, width, height);
    Pixels small;
    if (!MakeSmaller(image, width, height, small)) {
        thumb.Outcome = TThumbnailOutcome::Undecodable;
        return thumb;
    }
    image.rgb.reset();
    if (orientation != 1) small = Upright(small, orientation);
    if (!stbi_write_jpg_to_func(AppendBytes, &thumb.Jpeg, small.width, small.height, Channels, small.rgb.data(),
                                JpegQuality)) {
        thumb.Outcome = TThumbnailOutcome::Undecodable;
        thumb.Jpeg.clear();
        return thumb;
    }
    thumb.Width = small.width;
    thumb.Height = small.height;
    return thumb;
}

bool ThumbnailReadsWebP() {
#if VIREON_WITH_WEBP
    return true;
#else
    return false;
#endif
}

const char* ThumbnailOutcomeText(TThumbnailOutcome outcome) {
    switch (outcome) {
    case TThumbnailOutcome::Made: return "made";
    case TThumbnailOutcome::NotAnImage: return "not an image this server reads";
    case TThumbnailOutcome::TooLarge: return "too many pixels";
    case TThumbnailOutcome::Undecodable: return "truncated or malformed image";
    }
    return "";
}
