// SPDX-License-Identifier: GPL-3.0-or-later
// The look at a JPEG's Huffman tables before it is decoded.

#include <gtest/gtest.h>

#include "server/files/JpegCheck.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/server/files/ImageSamples.h"

namespace {

using namespace std::string_literals;

// A DHT segment with one table whose sixteen counts are `counts` (the rest
// zero), followed by as many symbol bytes as they add up to, or `symbols`.
std::string Dht(std::initializer_list<int> counts, int symbols = -1) {
    std::string body(1, '\x00');
    int total = 0;
    for (int c : counts) {
        body += static_cast<char>(c);
        total += c;
    }
    body.resize(17, '\0');
    body += std::string(static_cast<std::size_t>(symbols < 0 ? total : symbols), '\x01');
    const std::size_t length = body.size() + 2;
    return std::string("\xFF\xC4") + static_cast<char>(length >> 8) + static_cast<char>(length & 0xFF) + body;
}

const std::string Start("\xFF\xD8");
const std::string App0 = std::string("\xFF\xE0\x00\x06JFIF", 8);
const std::string Scan = "\xFF\xDA\x00\x03\x01"s + "entropy\xFF\x00"s + "data\xFF\xD0more";

TEST(JpegTablesSound, CountsUpTo256SymbolsPass) {
    const std::string photo = imagetest::Encode(imagetest::Format::Jpeg, 64, 32);
    const std::string cases[] = {
        photo,
        Start + App0 + Dht({1, 2, 3}) + Scan + "\xFF\xD9",
        Start + Dht({255, 1}) + Scan,
        Start + Dht({128, 128}, 3) + Scan,  // cut short: a decoder reads zeros
        Start + Dht({}) + Dht({16, 16}) + Scan + Dht({200, 56}),
        // An APP segment is skipped whole, whatever it holds before the scan.
        Start + "\xFF\xE1\x00\x14"s + Dht({255, 255}).substr(0, 18) + Scan,
        "not a jpeg \xFF\xC4\x00\x13\x00\xFF\xFF"s,
        "",
    };
    for (const std::string& bytes : cases) EXPECT_TRUE(JpegTablesSound(bytes)) << testing::PrintToString(bytes);
}

TEST(JpegTablesSound, MoreThan256SymbolsAnywhereAreRefused) {
    const std::string cases[] = {
        Start + Dht({255, 2}) + Scan,
        Start + App0 + Dht({1}) + Dht({100, 100, 100}) + Scan,
        Start + "\xFF\xFF" + Dht({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 57}) + Scan,
        // A second table whose counts reach past the segment's end: a decoder
        // reads them all before it finds the length wrong.
        Start + "\xFF\xC4\x00\x16"s + Dht({1}).substr(4) + "\x00\xC8\xC8"s + Scan,
        // Behind padding between segments, which a decoder passes over.
        Start + App0 + "pad" + Dht({255, 2}) + Scan,
        // After a scan, wherever a marker may be picked up.
        Start + Dht({2}) + Scan + Dht({255, 255}) + "\xFF\xD9",
        Start + Scan + "junk" + Dht({255, 255}).substr(0, 10),
        testsupport::ReadFile(std::string(VIREON_SOURCE_DIR) + "/tests/server/files/images/huffman-overfull.jpg"),
    };
    for (const std::string& bytes : cases) EXPECT_FALSE(JpegTablesSound(bytes)) << testing::PrintToString(bytes);
}

}  // namespace
