// SPDX-License-Identifier: GPL-3.0-or-later
// The zip reader over good archives, broken ones and bombs.

#include "quarnel/extract/ZipReader.h"

#include <gtest/gtest.h>

#include "tests/quarnel/extract/ZipFixture.h"

namespace quarnel::extract {
namespace {

using extracttest::MakeZip;

// Drives ZipReader directly over archives from MakeZip: Open parses the directory, Find, Entries
// and Matching choose parts, and Read returns a part's data with a status. Broken directories fail
// in Open, while an entry that does not fit its data fails only in Read. Limits apply per part and
// over all parts of one reader, and data read before a limit is kept.
TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
    const std::string text(100000, 'x');
    const std::string archive = MakeZip({{"a.txt", "stored", false}, {"dir/b.xml", text, true}});
    ZipReader zip(archive, {});
    ASSERT_TRUE(zip.Open()) << zip.Error();
    ASSERT_EQ(zip.Entries().size(), 2u);
    EXPECT_EQ(zip.Read(*zip.Find("a.txt")).Data, "stored");
    const ZipContent part = zip.Read(*zip.Find("dir/b.xml"));
    EXPECT_EQ(part.Status, ExtractStatus::Ok);
    EXPECT_EQ(part.Data, text);
    EXPECT_EQ(zip.Find("missing"), nullptr);
}

TEST(ZipReader, BrokenArchivesFail) {
    const std::string good = MakeZip({{"a.txt", std::string(5000, 'a'), true}});
    EXPECT_FALSE(ZipReader("", {}).Open());
    EXPECT_FALSE(ZipReader("PK\x03\x04 not really", {}).Open());
    // One byte less damages the end record, 30 less removes all 22 bytes of it, 40 leaves the
    // 35-byte local header with a few bytes of data, and 4 leaves only a signature. Without a
    // complete end record Open has to fail.
    for (std::size_t keep : {good.size() - 1, good.size() - 30, std::size_t{40}, std::size_t{4}}) {
        ZipReader zip(std::string_view(good).substr(0, keep), {});
        EXPECT_FALSE(zip.Open()) << keep;
        EXPECT_FALSE(zip.Error().empty());
    }
}

// Sets the compressed size the directory gives the first part.
std::string WithCompressedSize(std::string archive, std::uint32_t size) {
    const std::size_t central = archive.find("PK\x01\x02");
    std::string field;
    extracttest::PutLe(field, size, 4);
    // The compressed size is at byte 20 of a central header: signature 4, two versions 4, flags 2,
    // method 2, time and date 4, checksum 4. The local header keeps the true size.
    archive.replace(central + 20, 4, field);
    return archive;
}

TEST(ZipReader, EntriesThatDoNotFitFail) {
    const std::string good = MakeZip({{"a.txt", std::string(5000, 'a') + "tail", true}});
    // Ten bytes end the deflate stream too early, and 0x7FFFFFFF reaches far past the end of the
    // archive. Both are noticed in Read, since Open succeeds.
    for (std::uint32_t size : {std::uint32_t{10}, std::uint32_t{0x7FFFFFFF}}) {
        // The reader keeps a view of the archive: it has to outlive it.
        const std::string archive = WithCompressedSize(good, size);
        ZipReader zip(archive, {});
        ASSERT_TRUE(zip.Open());
        const ZipContent part = zip.Read(zip.Entries()[0]);
        EXPECT_EQ(part.Status, ExtractStatus::Failed) << size;
        EXPECT_FALSE(part.Reason.empty());
    }
}

TEST(ZipReader, BombsStopAtTheLimits) {
    const std::string zeros(64 * MiB, '\0');  // deflates about a thousandfold
    const std::string archive = MakeZip({{"bomb.xml", zeros, true}, {"second.xml", zeros, true}});
    ExtractLimits limits;
    limits.MaxInflated = 80 * MiB;
    ZipReader zip(archive, limits);
    ASSERT_TRUE(zip.Open());
    const ZipContent byRatio = zip.Read(zip.Entries()[0]);
    EXPECT_EQ(byRatio.Status, ExtractStatus::Cut);
    // A part may grow to its compressed size times the ratio, but small parts get at least the
    // floor.
    EXPECT_LE(byRatio.Data.size(),
              std::max(limits.EntryRatioFloor, zip.Entries()[0].CompressedSize * limits.MaxEntryRatio));

    limits.MaxEntryRatio = 10000;  // the ratio allows it: the budget over all parts stops it
    // A new reader starts with an unspent budget. The first part takes 64 of the 80 MiB, so the
    // second is cut after 16 MiB.
    ZipReader budget(archive, limits);
    ASSERT_TRUE(budget.Open());
    EXPECT_EQ(budget.Read(budget.Entries()[0]).Status, ExtractStatus::Ok);
    const ZipContent second = budget.Read(budget.Entries()[1]);
    EXPECT_EQ(second.Status, ExtractStatus::Cut);
    EXPECT_EQ(second.Data.size(), 16 * MiB);
}

TEST(ZipReader, MatchingOrdersNumbersNaturally) {
    // Listed in reverse so that archive order cannot pass for sorted order. slide1.xml.rels has
    // the prefix but not the suffix, and other.xml lacks the prefix.
    const std::string archive = MakeZip({{"s/slide10.xml", "", false},
                                         {"s/slide2.xml", "", false},
                                         {"s/slide1.xml", "", false},
                                         {"s/slide1.xml.rels", "", false},
                                         {"other.xml", "", false}});
    ZipReader zip(archive, {});
    ASSERT_TRUE(zip.Open());
    std::vector<std::string> names;
    for (const ZipEntry* entry : zip.Matching("s/slide", ".xml")) names.push_back(entry->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"s/slide1.xml", "s/slide2.xml", "s/slide10.xml"}));
}

}  // namespace
}  // namespace quarnel::extract
