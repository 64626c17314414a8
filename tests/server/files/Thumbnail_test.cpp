// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail maker: sizes, kinds, orientation, and what it refuses.

#include <gtest/gtest.h>

#include "server/files/Thumbnail.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/server/files/ImageSamples.h"

namespace {

using namespace imagetest;

// Most cases encode a picture with known colour areas, pass it to MakeThumbnail, and decode the
// resulting JPEG to check its size and the colours at points given as fractions of its sides.
// Samples read from the source tree cover GIF, WebP and a PNG that inflates too far. The refusals
// check which outcome is reported, since unrecognised, broken and too large inputs are told apart.
std::string Sample(const std::string& name) {
    return testsupport::ReadFile(std::string(VIREON_SOURCE_DIR) + "/tests/server/files/images/" + name);
}

TEST(Thumbnail, LongerSideFitsAndAspectIsKept) {
    // The shorter side is scaled by the same factor and never falls below 1: 400 * 512 / 600 =
    // 341.3 gives 341, and 3 * 100 / 1000 = 0.3 gives 1.
    struct Case {
        Format format;
        int width, height, maxSide, wantWidth, wantHeight;
    } cases[] = {
        {Format::Png, 640, 320, 256, 256, 128},  {Format::Bmp, 320, 640, 256, 128, 256},
        {Format::Jpeg, 600, 400, 512, 512, 341}, {Format::Png, 100, 50, 256, 100, 50},  // never larger
        {Format::Jpeg, 1000, 3, 100, 100, 1},    {Format::Bmp, 2, 2, 1, 1, 1},
    };
    for (const Case& c : cases) {
        const TThumbnail t = MakeThumbnail(Encode(c.format, c.width, c.height), c.maxSide);
        ASSERT_EQ(t.Outcome, TThumbnailOutcome::Made) << c.width << "x" << c.height;
        EXPECT_EQ(t.Width, c.wantWidth) << c.width << "x" << c.height;
        EXPECT_EQ(t.Height, c.wantHeight) << c.width << "x" << c.height;
        // The JPEG itself must have the size that the result's fields announce.
        const Decoded d = Decode(t.Jpeg);
        EXPECT_EQ(d.width, c.wantWidth);
        EXPECT_EQ(d.height, c.wantHeight);
    }
}

TEST(Thumbnail, ColoursSurviveAndTransparencyBecomesWhite) {
    // Reduced to 40 pixels, these widths shrink by 2 and by 32; the colours must hold at both. The
    // points lie well inside their areas, away from edges where scaling blends neighbours.
    for (const int width : {80, 1280}) {
        const Decoded opaque = Decode(MakeThumbnail(Encode(Format::Png, width, width / 2), 40).Jpeg);
        EXPECT_TRUE(opaque.At(0.25, 0.25).Near(Red)) << width;
        EXPECT_TRUE(opaque.At(0.75, 0.25).Near(Green)) << width;
        EXPECT_TRUE(opaque.At(0.5, 0.75).Near(Blue)) << width;
    }
    // JPEG has no transparency, so the lower half, blue in the opaque picture, has to come out
    // white here.
    const Decoded alpha = Decode(MakeThumbnail(Encode(Format::Png, 80, 40, 4), 40).Jpeg);
    EXPECT_TRUE(alpha.At(0.25, 0.25).Near(Red));
    EXPECT_TRUE(alpha.At(0.5, 0.75).Near(White));
}

// The upright image's corners for each EXIF orientation of the quadrant
// image (upper left red, upper right green, lower half blue).
TEST(Thumbnail, TurnedUprightPerExifOrientation) {
    // Orientations 5 to 8 swap the sides, so 128 x 64 fitted to 64 becomes 32 x 64 instead of 64 x
    // 32. With 6, a quarter turn clockwise, the stored upper left red ends up at the upper right
    // and the blue lower half on the left.
    struct Case {
        int orientation;
        bool tall;
        Rgb topLeft, topRight, bottomLeft, bottomRight;
    } cases[] = {
        {1, false, Red, Green, Blue, Blue}, {2, false, Green, Red, Blue, Blue}, {3, false, Blue, Blue, Green, Red},
        {4, false, Blue, Blue, Red, Green}, {5, true, Red, Blue, Green, Blue},  {6, true, Blue, Red, Blue, Green},
        {7, true, Blue, Green, Blue, Red},  {8, true, Green, Blue, Red, Blue},
    };
    const std::string jpeg = Encode(Format::Jpeg, 128, 64);
    for (const Case& c : cases) {
        // The last argument of WithOrientation alternates, so four orientations are tried with
        // each of its values.
        const TThumbnail t = MakeThumbnail(WithOrientation(jpeg, c.orientation, c.orientation % 2 == 0), 64);
        ASSERT_EQ(t.Outcome, TThumbnailOutcome::Made) << c.orientation;
        EXPECT_EQ(t.Width, c.tall ? 32 : 64) << c.orientation;
        EXPECT_EQ(t.Height, c.tall ? 64 : 32) << c.orientation;
        const Decoded d = Decode(t.Jpeg);
        EXPECT_TRUE(d.At(0.1, 0.1).Near(c.topLeft)) << c.orientation;
        EXPECT_TRUE(d.At(0.9, 0.1).Near(c.topRight)) << c.orientation;
        EXPECT_TRUE(d.At(0.1, 0.9).Near(c.bottomLeft)) << c.orientation;
        EXPECT_TRUE(d.At(0.9, 0.9).Near(c.bottomRight)) << c.orientation;
    }
}

TEST(Thumbnail, GifFirstFrameAndWebPWhereBuilt) {
    const TThumbnail gif = MakeThumbnail(Sample("quadrants.gif"), 40);
    ASSERT_EQ(gif.Outcome, TThumbnailOutcome::Made);
    EXPECT_EQ(gif.Width, 40);
    EXPECT_EQ(gif.Height, 15);
    EXPECT_TRUE(Decode(gif.Jpeg).At(0.2, 0.1).Near(Red));

    const TThumbnail webp = MakeThumbnail(Sample("quadrants.webp"), 40);
    // A build without WebP must report the file as no image at all, not as a broken one; the
    // remaining checks need a decoder.
    if (!ThumbnailReadsWebP()) {
        EXPECT_EQ(webp.Outcome, TThumbnailOutcome::NotAnImage);
        return;
    }
    ASSERT_EQ(webp.Outcome, TThumbnailOutcome::Made);
    EXPECT_EQ(webp.Width, 40);
    EXPECT_EQ(webp.Height, 15);
    EXPECT_TRUE(Decode(webp.Jpeg).At(0.8, 0.1).Near(Green));
}

TEST(Thumbnail, RefusesWhatItCannotOrMayNotDecode) {
    const std::string png = Encode(Format::Png, 64, 32);
    const std::string jpeg = Encode(Format::Jpeg, 64, 32);
    // NotAnImage is for bytes whose start matches no known format; once the signature fits, a
    // failure is Undecodable, even for the 8 signature bytes of a PNG alone. The RIFF sample
    // passes its length of 16 because it contains zero bytes, at which a plain C string would end.
    struct Case {
        std::string bytes;
        TThumbnailOutcome outcome;
    } cases[] = {
        {"", TThumbnailOutcome::NotAnImage},
        {"plain text, not an image", TThumbnailOutcome::NotAnImage},
        {"%PDF-1.7\n", TThumbnailOutcome::NotAnImage},
        {png.substr(0, png.size() / 2), TThumbnailOutcome::Undecodable},
        {png.substr(0, 8), TThumbnailOutcome::Undecodable},
        {jpeg.substr(0, 20), TThumbnailOutcome::Undecodable},
        {"BM" + std::string(60, '\xFF'), TThumbnailOutcome::Undecodable},
        {std::string("RIFF\x10\0\0\0WEBPVP8 ", 16),
         ThumbnailReadsWebP() ? TThumbnailOutcome::Undecodable : TThumbnailOutcome::NotAnImage},
    };
    for (const Case& c : cases) {
        const TThumbnail t = MakeThumbnail(c.bytes, 256);
        EXPECT_EQ(t.Outcome, c.outcome) << testing::PrintToString(c.bytes.substr(0, 16));
        EXPECT_EQ(t.Jpeg, "");
    }
    // A PNG of 64 x 64 pixels whose data inflates to 16 MiB: refused once its
    // buffer outgrows what such an image can need.
    EXPECT_EQ(MakeThumbnail(Sample("inflates-far.png"), 256).Outcome, TThumbnailOutcome::Undecodable);
    // The size is read first: an image over the budget is never decoded.
    TThumbnailLimits small;
    // The limit is inclusive: 64 x 32 is 2048 pixels, refused at 2047 and accepted at 2048.
    small.MaxPixels = 64 * 32 - 1;
    EXPECT_EQ(MakeThumbnail(png, 256, small).Outcome, TThumbnailOutcome::TooLarge);
    EXPECT_EQ(MakeThumbnail(jpeg, 256, small).Outcome, TThumbnailOutcome::TooLarge);
    small.MaxPixels = 64 * 32;
    EXPECT_EQ(MakeThumbnail(png, 256, small).Outcome, TThumbnailOutcome::Made);
}

}  // namespace
