// SPDX-License-Identifier: GPL-3.0-or-later
// The zip format's directory records and its two common methods, read from
// memory with every offset checked against the archive's bounds.

#include "quarnel/extract/ZipReader.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

#include "common/ZipFormat.h"

namespace quarnel::extract {

namespace {

using namespace zipformat;

// Lists the parts of a zip archive held in memory and unpacks them one at a time. Open must
// succeed first: it finds the end record, and ReadDirectory fills entries_ from the central
// directory, which Find and Matching then search. Read follows an entry to its local header and
// copies or inflates the data behind it. EntryLimit bounds both ways, and inflated_ carries the
// bytes already given out from one Read to the next, so the total limit holds for the archive as a
// whole.
constexpr std::size_t MaxCommentSize = 0xFFFF;
constexpr std::size_t InflateChunk = 64 * 1024;

// Goes from the highest byte down, so the bytes 34 12 give 0x1234 on a host of either byte order.
// The caller must have checked that at + width is within bounds.
std::uint32_t Le(std::string_view bytes, std::size_t at, std::size_t width) {
    std::uint32_t value = 0;
    for (std::size_t i = width; i-- > 0;) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
    return value;
}
std::uint16_t Le16(std::string_view bytes, std::size_t at) {
    return static_cast<std::uint16_t>(Le(bytes, at, 2));
}
std::uint32_t Le32(std::string_view bytes, std::size_t at) {
    return Le(bytes, at, 4);
}

// Where the end-of-directory record starts, or npos.
std::size_t FindEndRecord(std::string_view archive) {
    if (archive.size() < EndRecordLength) return std::string_view::npos;
    const std::size_t last = archive.size() - static_cast<std::size_t>(EndRecordLength);
    // The record is followed by a comment of up to 65535 bytes, so its start lies within that
    // distance of the last possible place. The search runs backwards from the end, where the
    // record is when there is no comment.
    const std::size_t lowest = last - std::min(last, MaxCommentSize);
    for (std::size_t at = last + 1; at-- > lowest;)
        if (Le32(archive, at) == EndSignature) return at;
    return std::string_view::npos;
}

ZipContent Refused(std::string reason) {
    return {{}, ExtractStatus::Failed, std::move(reason)};
}

// zlib's stream, ended whatever way inflating ends.
class InflateStream {
public:
    // Negative window bits tell zlib to expect raw deflate data, which is how zip stores it,
    // without a zlib header or checksum.
    InflateStream() { ok_ = inflateInit2(&stream_, -MAX_WBITS) == Z_OK; }
    ~InflateStream() {
        if (ok_) inflateEnd(&stream_);
    }
    // zlib's internal state points back to its z_stream, so a copied stream could not be used, and
    // both copies would end it.
    InflateStream(const InflateStream&) = delete;
    InflateStream& operator=(const InflateStream&) = delete;

    bool Ok() const { return ok_; }
    z_stream& Stream() { return stream_; }

private:
    z_stream stream_{};
    bool ok_ = false;
};

}  // namespace

ZipReader::ZipReader(std::string_view archive, const ExtractLimits& limits) : archive_(archive), limits_(limits) {}

bool ZipReader::Open() {
    const std::size_t end = FindEndRecord(archive_);
    if (end == std::string_view::npos) {
        error_ = "not a zip archive (no end of central directory)";
        return false;
    }
    return ReadDirectory(end);
}

bool ZipReader::ReadDirectory(std::size_t end) {
    const std::size_t count = Le16(archive_, end + 10);
    const std::size_t size = Le32(archive_, end + 12);
    std::size_t at = Le32(archive_, end + 16);
    // The directory must lie wholly before the end record. Comparing size with end - at, after at
    // is known to be no larger than end, avoids a sum that could overflow on a 32-bit host.
    if (at > end || size > end - at) {
        error_ = "zip directory out of bounds (truncated, or zip64)";
        return false;
    }
    const std::size_t directoryEnd = at + size;
    for (std::size_t i = 0; i < count; ++i) {
        // The length test comes first, as the signature and the fixed fields below may be read
        // only when a whole header is there.
        if (directoryEnd - at < CentralHeaderLength || Le32(archive_, at) != CentralHeaderSignature) {
            error_ = "broken zip directory entry";
            return false;
        }
        const std::size_t nameLength = Le16(archive_, at + 28);
        const std::size_t recordSize =
            CentralHeaderLength + nameLength + Le16(archive_, at + 30) + Le16(archive_, at + 32);
        // The name, extra field and comment have lengths of their own, so the full record is
        // checked again before the name is taken from it.
        if (directoryEnd - at < recordSize) {
            error_ = "broken zip directory entry";
            return false;
        }
        ZipEntry entry;
        entry.Flags = Le16(archive_, at + 8);
        entry.Method = Le16(archive_, at + 10);
        entry.CompressedSize = Le32(archive_, at + 20);
        entry.Size = Le32(archive_, at + 24);
        entry.LocalHeader = Le32(archive_, at + 42);
        entry.Name = std::string(archive_.substr(at + CentralHeaderLength, nameLength));
        entries_.push_back(std::move(entry));
        at += recordSize;
    }
    return true;
}

const ZipEntry* ZipReader::Find(std::string_view name) const {
    // With duplicate names the first in directory order wins. The pointer leads into entries_ and
    // is good only while that list stays unchanged.
    for (const ZipEntry& entry : entries_)
        if (entry.Name == name) return &entry;
    return nullptr;
}

std::vector<const ZipEntry*> ZipReader::Matching(std::string_view prefix, std::string_view suffix) const {
    std::vector<const ZipEntry*> found;
    for (const ZipEntry& entry : entries_)
        if (entry.Name.starts_with(prefix) && entry.Name.ends_with(suffix)) found.push_back(&entry);
    std::stable_sort(found.begin(), found.end(), [](const ZipEntry* a, const ZipEntry* b) {
        // Shorter names first puts numbered parts in numeric order without parsing them:
        // slide2.xml comes before slide10.xml, which plain text order would reverse.
        return a->Name.size() != b->Name.size() ? a->Name.size() < b->Name.size() : a->Name < b->Name;
    });
    return found;
}

ZipContent ZipReader::Read(const ZipEntry& entry) {
    if (entry.Flags & FlagEncrypted) return Refused("encrypted zip part " + entry.Name);
    const std::size_t at = entry.LocalHeader;
    if (at > archive_.size() || archive_.size() - at < LocalHeaderLength || Le32(archive_, at) != LocalHeaderSignature)
        return Refused("broken zip part header " + entry.Name);
    // The name and extra lengths are taken from the local header because its extra field may
    // differ in length from the directory's. The compressed size comes from the directory, since a
    // local header may leave it zero.
    const std::size_t dataAt = at + LocalHeaderLength + Le16(archive_, at + 26) + Le16(archive_, at + 28);
    if (dataAt > archive_.size() || archive_.size() - dataAt < entry.CompressedSize)
        return Refused("zip part beyond the archive's end " + entry.Name);
    const std::string_view compressed = archive_.substr(dataAt, entry.CompressedSize);
    if (entry.Method == MethodDeflated) return Inflate(entry, compressed);
    if (entry.Method != MethodStored) return Refused("unsupported zip compression method in " + entry.Name);
    const std::size_t limit = EntryLimit(entry);
    ZipContent part{std::string(compressed.substr(0, limit)), ExtractStatus::Ok, {}};
    if (compressed.size() > limit) part = {std::move(part.Data), ExtractStatus::Cut, "zip parts exceed the size limit"};
    inflated_ += part.Data.size();
    return part;
}

// The most bytes this part may give: the larger of the floor and the compressed size times the
// ratio, but no more than what is left of the total. With a floor of 1000 and a ratio of 100, 5
// compressed bytes may give 1000 and 50 may give 5000; if only 2000 of MaxInflated remain, the
// latter is held to 2000. A ratio of 0 leaves just the floor.
std::size_t ZipReader::EntryLimit(const ZipEntry& entry) const {
    const std::size_t compressed = entry.CompressedSize;
    const bool overflows = limits_.MaxEntryRatio != 0 && compressed > SIZE_MAX / limits_.MaxEntryRatio;  // 32-bit hosts
    const std::size_t byRatio =
        std::max(limits_.EntryRatioFloor, overflows ? SIZE_MAX : compressed * limits_.MaxEntryRatio);
    return std::min(limits_.MaxInflated - std::min(inflated_, limits_.MaxInflated), byRatio);
}

ZipContent ZipReader::Inflate(const ZipEntry& entry, std::string_view compressed) {
    InflateStream inflater;
    if (!inflater.Ok()) return Refused("cannot start inflating");
    z_stream& stream = inflater.Stream();
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    const std::size_t limit = EntryLimit(entry);
    ZipContent part;
    for (;;) {
        const std::size_t before = part.Data.size();
        // Data never grows past limit, so the subtraction cannot wrap; 0 means that the allowance
        // is used up before the stream has ended.
        const std::size_t chunk = std::min(InflateChunk, limit - before);
        if (chunk == 0) {
            part.Status = ExtractStatus::Cut;
            part.Reason = "zip part " + entry.Name + " expands beyond the inflation limit";
            break;
        }
        part.Data.resize(before + chunk);
        // Set anew in each round, since the resize above may have moved the buffer.
        stream.next_out = reinterpret_cast<Bytef*>(part.Data.data() + before);
        stream.avail_out = static_cast<uInt>(chunk);
        const int result = inflate(&stream, Z_NO_FLUSH);
        // Cuts off the unused tail of the chunk. A part of 100000 bytes fills 65536, then leaves
        // 31072 of the second chunk unused: 65536 + 65536 - 31072 = 100000.
        part.Data.resize(before + chunk - stream.avail_out);
        if (result == Z_STREAM_END) break;
        // Truncated input ends here too: with nothing left to read, inflate makes no progress and
        // returns Z_BUF_ERROR. The bytes gained so far stay in Data.
        if (result != Z_OK) {
            part.Status = ExtractStatus::Failed;
            part.Reason = "broken compressed data in zip part " + entry.Name;
            break;
        }
    }
    // Cut and broken parts count as well, and so does reading the same part twice.
    inflated_ += part.Data.size();
    return part;
}

}  // namespace quarnel::extract
