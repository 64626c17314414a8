// QR codes read back by an independent decoder, zbarimg: texts of many
// lengths and every mask. zbarimg comes with the test packages; without it
// these cases fail.

#include "common/QrCode.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/QrDecode.h"
#include "tests/support/TempFolder.h"

namespace {

using testsupport::TempFolder;

std::optional<std::string> RoundTrip(const TQrCode& code, const TempFolder& temp) {
    const std::string picture = temp / "code.pgm";
    testsupport::WriteQrPgm(code, picture);
    return testsupport::ZbarDecode(picture);
}

TEST(QrCodeReadBack, ZbarimgIsThere) {
    EXPECT_FALSE(testsupport::ZbarimgPath().empty()) << "zbarimg (zbar-tools) is needed by these tests";
}

TEST(QrCodeReadBack, TextsOfEveryLengthComeBackAsTheyWere) {
    std::string bytes200;
    for (int i = 0; i < 200; ++i) bytes200 += static_cast<char>('!' + (i * 7) % 90);
    const std::string texts[] = {
        "a",                        // version 1
        "http://localhost:20800/",  // a link without a code
        // A pairing link: a long code that uses every character it may.
        "http://192.168.100.200:20800/welcome?code=p.1765886400.Zq3xY-9_aB0cD1eF2gH3iJ4kL5mN6oP7qR8sT9uV0w",
        bytes200,                        // every printable character
        std::string(1000, 'x') + "end",  // a long count field
        std::string(1500, 'y'),          // version 32, whose alignment patterns are spaced apart
        "Ärger über 中文",               // bytes beyond ASCII, as UTF-8
    };
    TempFolder temp;
    for (const std::string& text : texts) {
        const auto code = EncodeQr(text);
        ASSERT_TRUE(code.has_value()) << text;
        EXPECT_EQ(RoundTrip(*code, temp), text) << "version " << code->Version() << " mask " << code->Mask();
    }
}

TEST(QrCodeReadBack, EveryMaskAndManyVersionsDecode) {
    TempFolder temp;
    for (int mask = 0; mask < 8; ++mask) {
        // Lengths that fill versions 1, 6 (four blocks), 7 (version
        // information), 9 (blocks of two lengths) and 40.
        for (std::size_t length : {14u, 106u, 122u, 180u, static_cast<unsigned>(MaxQrBytes)}) {
            if (length == MaxQrBytes && mask % 4 != 0) continue;  // big: two masks are enough
            std::string text;
            for (std::size_t i = 0; i < length; ++i) text += static_cast<char>('A' + (i * 31 + mask) % 26);
            const auto code = EncodeQr(text, mask);
            ASSERT_TRUE(code.has_value());
            EXPECT_EQ(RoundTrip(*code, temp), text) << "mask " << mask << " length " << length;
        }
    }
}

}  // namespace
