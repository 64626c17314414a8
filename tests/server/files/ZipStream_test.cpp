// SPDX-License-Identifier: GPL-3.0-or-later
// The zip writer over memory: the CRC-32, piecewise reading, files that
// vanish or shrink, and a failing file that leaves no complete archive
// (read back by real zip tools in ZipStream_posix_test).

#include <gtest/gtest.h>

#include "server/files/ZipStream.h"
#include "server/net/HttpBodyPump.h"
#include "tests/server/files/ZipTestSupport.h"

namespace {

using ziptest::File;
using ziptest::Folder;
using ziptest::MemoryOpener;
using ziptest::ReadAll;
using ziptest::Sized;

// None of the four bytes is zero, so find() with the plain array looks for the whole mark. The
// array holds a fifth byte, the closing zero, which is why compare() and the std::string below are
// given the length 4.
constexpr char EndRecord[] = "PK\x05\x06";
constexpr char CentralRecord[] = "PK\x01\x02";

TEST(ZipStream, Crc32OfKnownTextsInAnyPieces) {
    const std::string check = "123456789";
    EXPECT_EQ(TZipStream::Crc32(0, check.data(), check.size()), 0xCBF43926u);
    EXPECT_EQ(TZipStream::Crc32(0, "", 0), 0u);
    std::string long_(1000, '\0');
    // As 7 is odd, the products modulo 256 run through all 256 byte values before they repeat, so
    // 1000 bytes meet each value at least three times.
    for (std::size_t i = 0; i < long_.size(); ++i) long_[i] = static_cast<char>(i * 7);
    const std::uint32_t whole = TZipStream::Crc32(0, long_.data(), long_.size());
    // The CRC of the first part is handed in as the start of the second, and the chain must give
    // the CRC of the whole. The cuts leave very short pieces at either end and lie just below, on
    // and just above 8 bytes.
    for (std::size_t cut : {1u, 7u, 8u, 9u, 500u, 999u})
        EXPECT_EQ(TZipStream::Crc32(TZipStream::Crc32(0, long_.data(), cut), long_.data() + cut, long_.size() - cut),
                  whole)
            << cut;
}

TEST(ZipStream, SameBytesWhateverThePieceSize) {
    // Reading uses a stream up, so each piece size gets a new one over the same items.
    auto make = [] {
        return TZipStream({Folder("a"), File("a/x.txt"), File("a/empty"), File("b.bin")},
                          MemoryOpener({{"a/x.txt", "hello"}, {"a/empty", ""}, {"b.bin", std::string(70000, 'b')}}));
    };
    TZipStream big = make();
    const std::string reference = ReadAll(big, 1 << 20);
    // The 70000 equal bytes would shrink to almost nothing if packed; a larger archive shows that
    // they are stored, and that the reference was not cut off early.
    ASSERT_GT(reference.size(), 70000u);
    // Pieces of 1 and 3 bytes make reads stop inside headers and records, so the writer has to
    // resume in the middle of them.
    for (std::size_t piece : {1u, 3u, 4096u, 16384u}) {
        TZipStream stream = make();
        EXPECT_EQ(ReadAll(stream, piece), reference) << piece;
        EXPECT_EQ(stream.Position(), static_cast<std::int64_t>(reference.size()));
    }
    // Without FixedLength no length is announced, not even after the whole archive was read.
    EXPECT_EQ(big.Size(), -1);
    EXPECT_EQ(big.Read(nullptr, 0), 0);
    // An end record without an archive comment is 22 bytes long, so it starts 22 bytes before the
    // end.
    EXPECT_EQ(reference.compare(reference.size() - 22, 4, EndRecord), 0);
}

TEST(ZipStream, AReadErrorEndsTheStreamWithoutACentralDirectory) {
    // The source "fail:bad" gives its 4 bytes, then -1. Unlike a file that cannot be opened, which
    // is left out, this one has bytes in the archive already.
    TZipStream stream({File("ok.txt"), File("bad", "fail:bad"), File("after.txt")},
                      MemoryOpener({{"ok.txt", "fine"}, {"fail:bad", "part"}, {"after.txt", "x"}}));
    bool failed = false;
    const std::string got = ReadAll(stream, 3, &failed);
    EXPECT_TRUE(failed);
    // A central directory after the failure would make the broken archive look complete to a
    // reader.
    EXPECT_EQ(got.find(CentralRecord), std::string::npos);
    EXPECT_EQ(got.find(EndRecord), std::string::npos);
    char byte = 0;
    EXPECT_EQ(stream.Read(&byte, 1), -1);  // and stays failed
}

TEST(ZipStream, AChunkedBodyEndsWithItsLastChunkOnlyWhenTheArchiveIsWhole) {
    for (const bool fails : {false, true}) {
        const std::string source = fails ? "fail:x" : "ok";
        // With -1 as length and chunked framing the receiver learns the end from the last chunk
        // alone. The failing source gives all of its 50000 bytes first, so the error comes late in
        // the body.
        THttpBodyPump pump(std::make_unique<TZipStream>(std::vector<TZipItem>{File("x", source)},
                                                        MemoryOpener({{source, std::string(50000, 'x')}})),
                           -1, true);
        std::string out;
        bool ok = true;
        while (ok && !pump.Done()) ok = pump.Fill(out, 4096);
        EXPECT_EQ(ok, !fails);
        // The first line break closes the chunk before; "0" and two line breaks are the last
        // chunk. After a failure it must be absent, or the receiver would take the cut archive for
        // a whole one.
        EXPECT_EQ(out.ends_with("\r\n0\r\n\r\n"), !fails);
    }
}

TEST(ZipStream, KnownSizesAnnounceTheExactLength) {
    const std::map<std::string, std::string> files = {{"a", "alpha"}, {"b", std::string(300, 'b')}, {"e", ""}};
    // "d/../sub" and "e\n" are not written as listed, so the length has to be reckoned from the
    // names that go into the archive.
    const std::vector<TZipItem> items = {Folder("d"), Sized("d/a", 5, "a"), Sized("d/b", 300, "b"), Folder("d/../sub"),
                                         Sized("e\n", 0, "e")};
    // Small limits bring in the ZIP64 records, whose extra bytes the announced length must count:
    // at 100 the file of 300 bytes exceeds the size limit, at 3 the five items exceed the count
    // limit.
    const TZipOptions cases[] = {{},
                                 {.PlainSizeLimit = 100},
                                 {.PlainSizeLimit = 0},
                                 {.PlainCountLimit = 3},
                                 {.PlainSizeLimit = 50, .PlainCountLimit = 1}};
    for (TZipOptions options : cases) {
        options.FixedLength = true;
        TZipStream stream(items, MemoryOpener(files), options);
        const std::int64_t announced = stream.Size();
        EXPECT_EQ(static_cast<std::int64_t>(ReadAll(stream, 7).size()), announced) << options.PlainSizeLimit;
    }
    // The same bytes as without sizes.
    const TZipOptions fixed{.FixedLength = true};
    TZipStream unsized({Folder("d"), File("d/a", "a")}, MemoryOpener(files), fixed);
    TZipStream sized({Folder("d"), Sized("d/a", 5, "a")}, MemoryOpener(files), fixed);
    // One file without a size is enough to leave the length unknown, even when a fixed one was
    // asked for.
    EXPECT_EQ(unsized.Size(), -1);
    EXPECT_EQ(ReadAll(sized, 100), ReadAll(unsized, 100));
    TZipStream empty({}, MemoryOpener({}), fixed);
    EXPECT_EQ(empty.Size(), 22);
}

TEST(ZipStream, AFileNotAsListedFailsAnArchiveOfKnownLength) {
    // Gone, grown, shrunk before its turn, shrunk while read.
    const TZipItem changed[] = {Sized("x", 4, "gone"), Sized("x", 4, "grown"), Sized("x", 4, "shrunk"),
                                Sized("x", 109, "short:x")};
    // The last item lists 109 because the opener claims 100 bytes more than the 9 it holds: the
    // size agrees at opening, and the lack shows only once the data ends.
    for (const TZipItem& item : changed) {
        TZipStream stream({Sized("ok", 2), item},
                          MemoryOpener({{"ok", "ok"}, {"grown", "12345"}, {"shrunk", "123"}, {"short:x", "123456789"}}),
                          {.FixedLength = true});
        bool failed = false;
        const std::string got = ReadAll(stream, 3, &failed);
        EXPECT_TRUE(failed) << item.Source;
        EXPECT_LT(static_cast<std::int64_t>(got.size()), stream.Size()) << item.Source;
        EXPECT_EQ(got.find(EndRecord), std::string::npos) << item.Source;
    }
}

TEST(ZipStream, AFileNotAsListedIsLeftOutOfAnArchiveOfOpenLength) {
    const auto opener =
        MemoryOpener({{"ok", "ok"}, {"grown", "12345"}, {"shrunk", "123"}, {"short:x", "123456789"}, {"z", "z"}});
    // Gone, grown and shrunk before their turn leave no byte; a file that
    // ends while read keeps what it gave.
    TZipStream changed({Sized("ok", 2), Sized("gone", 4), Sized("grown", 4), Sized("shrunk", 4),
                        Sized("x", 109, "short:x"), Sized("z", 1)},
                       opener);
    EXPECT_EQ(changed.Size(), -1);
    // An archive that never listed the three files must come out identical, so they may leave
    // nothing in the central directory or its counts either. "x" stays, with the 9 bytes it gave.
    TZipStream expected({Sized("ok", 2), File("x", "short:x"), Sized("z", 1)}, opener);
    bool failed = false;
    EXPECT_EQ(ReadAll(changed, 3, &failed), ReadAll(expected, 3));
    EXPECT_FALSE(failed);
}

TEST(ZipStream, AnEmptyListIsAnEmptyArchive) {
    TZipStream stream({}, MemoryOpener({}));
    const std::string got = ReadAll(stream, 100);
    // The 18 zero bytes are the rest of the end record: with no entries, its counts, directory
    // size, offset and comment length are all 0.
    EXPECT_EQ(got, std::string(EndRecord, 4) + std::string(18, '\0'));
}

}  // namespace
