// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Thumbnails from the bytes of an image file: JPEG, PNG, GIF (its first
// frame), BMP, and WebP where the build has libwebp (not on Windows). The
// image's size is read before anything is decoded and checked against a
// budget; it is then decoded, made smaller (never larger, its aspect kept),
// turned upright per its EXIF orientation and written as a JPEG. No I/O;
// safe to call from several threads at once.

#include <cstdint>
#include <string>
#include <string_view>

struct TThumbnailLimits {
    // The most pixels an image may have to be decoded: four bytes each, twice
    // over while it is converted.
    std::int64_t MaxPixels = 64'000'000;
};

enum class TThumbnailOutcome {
    Made,
    NotAnImage,   // no kind this build decodes
    TooLarge,     // over the pixel budget
    Undecodable,  // truncated or malformed
};

struct TThumbnail {
    TThumbnailOutcome Outcome = TThumbnailOutcome::NotAnImage;
    std::string Jpeg;
    int Width = 0, Height = 0;  // of the thumbnail, upright
};

// A thumbnail at most `maxSide` pixels (1 or more) on its longer side.
TThumbnail MakeThumbnail(std::string_view bytes, int maxSide, const TThumbnailLimits& limits = {});

// Whether this build reads WebP images.
bool ThumbnailReadsWebP();

// Text for a log line.
const char* ThumbnailOutcomeText(TThumbnailOutcome outcome);
