// SPDX-License-Identifier: GPL-3.0-or-later
// The EXIF orientation parser: both byte orders, every value, and the broken
// structures a file may hold.

#include <gtest/gtest.h>

#include "server/files/ExifOrientation.h"
#include "tests/server/files/ImageSamples.h"

namespace {

using imagetest::ExifSegment;
using imagetest::IfdEntry;
using imagetest::Tiff;

const std::string Start("\xFF\xD8");
const std::string Scan("\xFF\xDA\x00\x02", 4);

std::string Jpeg(const std::string& segments) {
    return Start + segments + Scan + "data\xFF\xD9";
}

IfdEntry Orientation(int value) {
    IfdEntry e;
    e.value = static_cast<std::uint16_t>(value);
    return e;
}

TEST(ExifOrientation, EveryValueInBothByteOrders) {
    for (const bool bigEndian : {false, true}) {
        for (int value = 1; value <= 8; ++value) {
            EXPECT_EQ(ExifOrientation(Jpeg(ExifSegment(Tiff({Orientation(value)}, bigEndian)))), value)
                << value << (bigEndian ? " MM" : " II");
        }
    }
}

TEST(ExifOrientation, FoundAmongOtherSegmentsAndEntries) {
    const std::string jfif = std::string("\xFF\xE0\x00\x07JFIF\0", 9);
    IfdEntry width;
    width.tag = 0x0100;
    width.value = 640;
    const std::string tiff = Tiff({width, Orientation(6)}, true);
    EXPECT_EQ(ExifOrientation(Jpeg(jfif + ExifSegment(tiff))), 6);
    // Fill bytes before a marker, and a second APP1 of another kind first.
    const std::string xmp = std::string("\xFF\xE1\x00\x06http", 8);
    EXPECT_EQ(ExifOrientation(Jpeg(std::string("\xFF\xFF") + xmp + ExifSegment(tiff))), 6);
}

TEST(ExifOrientation, UprightWhenNoneOrInvalid) {
    IfdEntry longType = Orientation(6);
    longType.type = 4;
    const std::string cases[] = {
        "",
        "\xFF",
        "GIF89a",
        Jpeg(""),
        Jpeg(ExifSegment(Tiff({}, false))),
        Jpeg(ExifSegment(Tiff({Orientation(0)}, false))),
        Jpeg(ExifSegment(Tiff({Orientation(9)}, true))),
        Jpeg(ExifSegment(Tiff({longType}, false))),
        Jpeg(ExifSegment(std::string("XX*\0", 4) + Tiff({Orientation(6)}, false).substr(4))),
        // After the first scan, segments are not looked at.
        Start + Scan + ExifSegment(Tiff({Orientation(6)}, false)),
        // A segment length below its own two bytes.
        Start + std::string("\xFF\xE1\x00\x01", 4) + ExifSegment(Tiff({Orientation(6)}, false)),
    };
    for (const std::string& bytes : cases) EXPECT_EQ(ExifOrientation(bytes), 1) << testing::PrintToString(bytes);
}

TEST(ExifOrientation, TruncatedAnywhereReadsNothingBeyondTheEnd) {
    for (const bool bigEndian : {false, true}) {
        const std::string whole = Start + ExifSegment(Tiff({Orientation(8)}, bigEndian));
        for (std::size_t n = 0; n < whole.size(); ++n) {
            // A copy of exactly n bytes: the sanitizers see any read past it.
            const std::string cut = whole.substr(0, n);
            EXPECT_EQ(ExifOrientation(cut), 1) << n;
        }
        EXPECT_EQ(ExifOrientation(whole), 8);
    }
}

TEST(ExifOrientation, OffsetsThatPointAnywhere) {
    const std::uint32_t offsets[] = {0, 4, 7, 0xFFFF, 0xFFFFFFF0u, 0xFFFFFFFFu};
    for (const bool bigEndian : {false, true}) {
        for (const std::uint32_t offset : offsets) {
            const std::string tiff = Tiff({Orientation(6)}, bigEndian, offset);
            EXPECT_EQ(TiffOrientation(tiff), 1) << offset;
        }
        // A directory whose next one is itself: only the first is read.
        std::string loop = Tiff({Orientation(3)}, bigEndian);
        loop.replace(loop.size() - 4, 4, bigEndian ? std::string("\0\0\0\x08", 4) : std::string("\x08\0\0\0", 4));
        EXPECT_EQ(TiffOrientation(loop), 3);
        IfdEntry other;
        other.tag = 0x010F;
        std::string loopWithout = Tiff({other}, bigEndian);
        loopWithout.replace(loopWithout.size() - 4, 4,
                            bigEndian ? std::string("\0\0\0\x08", 4) : std::string("\x08\0\0\0", 4));
        EXPECT_EQ(TiffOrientation(loopWithout), 1);
        // More entries announced than there are.
        std::string many = Tiff({other}, bigEndian);
        many[8] = many[9] = '\xFF';
        EXPECT_EQ(TiffOrientation(many), 1);
    }
}

}  // namespace
