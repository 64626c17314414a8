// QR codes: the version each length needs, and the fixed parts of the symbol
// checked against the values the standard lists. That a reader decodes the
// codes is QrCode_posix_test's.

#include "common/QrCode.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(QrCode, TheSmallestVersionThatHoldsTheBytesAtLevelM) {
    struct Case {
        std::size_t bytes;
        int version;
    } cases[] = {
        {0, 1},   {14, 1},  {15, 2},  {26, 2},   {27, 3},   {42, 3},   {43, 4},    {62, 4},    {63, 5},
        {122, 7}, {123, 8}, {180, 9}, {181, 10}, {213, 10}, {214, 11}, {1059, 26}, {1060, 27}, {MaxQrBytes, 40},
    };
    for (const Case& c : cases) {
        const auto code = EncodeQr(std::string(c.bytes, 'a'));
        ASSERT_TRUE(code.has_value()) << c.bytes;
        EXPECT_EQ(code->Version(), c.version) << c.bytes;
        EXPECT_EQ(code->Size(), 17 + 4 * c.version) << c.bytes;
    }
    EXPECT_FALSE(EncodeQr(std::string(MaxQrBytes + 1, 'a')).has_value());
}

// The 15 format bits as the symbol holds them, read from one of its two
// copies (bit 14 first).
std::string FormatBits(const TQrCode& code, bool nearTopLeft) {
    const int size = code.Size();
    std::string bits(15, '?');
    auto put = [&](int i, int x, int y) { bits[static_cast<std::size_t>(14 - i)] = code.Dark(x, y) ? '1' : '0'; };
    for (int i = 0; i < 15; ++i) {
        if (nearTopLeft)
            put(i, i < 6 ? 8 : i < 8 ? 8 : i == 8 ? 7 : 14 - i, i < 6 ? i : i == 6 ? 7 : 8);
        else
            put(i, i < 8 ? size - 1 - i : 8, i < 8 ? 8 : size - 15 + i);
    }
    return bits;
}

TEST(QrCode, FormatInformationOfLevelMAndEachMaskInBothCopies) {
    const char* expected[] = {"101010000010010", "101000100100101", "101111001111100", "101101101001011",
                              "100010111111001", "100000011001110", "100111110010111", "100101010100000"};
    for (int mask = 0; mask < 8; ++mask) {
        const auto code = EncodeQr("format", mask);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->Mask(), mask);
        EXPECT_EQ(FormatBits(*code, true), expected[mask]) << mask;
        EXPECT_EQ(FormatBits(*code, false), expected[mask]) << mask;
        EXPECT_TRUE(code->Dark(8, code->Size() - 8)) << "the dark module";
    }
}

TEST(QrCode, FindersTimingAndVersionInformation) {
    const auto code = EncodeQr(std::string(200, 'v'));  // version 10
    ASSERT_TRUE(code.has_value());
    const int size = code->Size();
    // Each finder: dark ring, light ring, dark 3x3 core, light separator.
    for (auto [left, top] : {std::pair{0, 0}, std::pair{size - 7, 0}, std::pair{0, size - 7}}) {
        for (int d = 0; d < 7; ++d) {
            EXPECT_TRUE(code->Dark(left + d, top) && code->Dark(left, top + d));
            EXPECT_TRUE(code->Dark(left + d, top + 6) && code->Dark(left + 6, top + d));
        }
        EXPECT_FALSE(code->Dark(left + 1, top + 1));
        EXPECT_TRUE(code->Dark(left + 3, top + 3));
    }
    EXPECT_FALSE(code->Dark(7, 7));
    for (int i = 8; i < size - 8; ++i) {
        EXPECT_EQ(code->Dark(i, 6), i % 2 == 0) << i;
        EXPECT_EQ(code->Dark(6, i), i % 2 == 0) << i;
    }
    // Version 10's 18 bits, 001010010011010011 (bit 0 the lowest), in both blocks.
    const int versionBits = 0x0A4D3;
    for (int i = 0; i < 18; ++i) {
        const bool bit = ((versionBits >> i) & 1) != 0;
        EXPECT_EQ(code->Dark(size - 11 + i % 3, i / 3), bit) << i;
        EXPECT_EQ(code->Dark(i / 3, size - 11 + i % 3), bit) << i;
    }
}

}  // namespace
