// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/ZipStream.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "common/ZipFormat.h"
#include "server/files/CrcWorker.h"

#if VIREON_WITH_ISAL
#include <isa-l/crc.h>
#endif

namespace {

using namespace zipformat;

constexpr std::uint16_t VersionPlain = 20;  // 2.0: folders, descriptors
constexpr std::uint16_t VersionZip64 = 45;  // 4.5: ZIP64
// The high byte names the host system; 3 is Unix, which makes readers take the high half of the
// external attributes as permission bits.
constexpr std::uint16_t MadeOnUnix = 3u << 8;
constexpr std::uint16_t Zip64Tag = 0x0001;
constexpr std::uint16_t TimestampTag = 0x5455;  // extended timestamp: modification time in UTC
// A field filled with ones sends the reader to the ZIP64 records for the real value.
constexpr std::uint32_t Saturated32 = 0xFFFFFFFFu;
constexpr std::uint16_t Saturated16 = 0xFFFFu;
// Unix permission bits in the high half, the MS-DOS folder bit in the low.
constexpr std::uint32_t FolderAttributes = (040755u << 16) | 0x10u;
constexpr std::uint32_t FileAttributes = 0100644u << 16;

// Tag and length take 4 bytes, the flag byte 1 and the time 4. StartEntry and EndEntry write this
// 9 as a literal, so the two must change together.
constexpr std::uint64_t TimestampFieldLength = 9;
constexpr std::uint64_t Zip64LocalFieldLength = 20;
constexpr std::uint64_t Zip64EndLength = Zip64EndRecordLength + Zip64LocatorLength;

// ZIP numbers are little-endian; splitting by shifts gives the same bytes on any processor. Put32
// and Put64 build on this, low half first.
void Put16(std::string& out, std::uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}
void Put32(std::string& out, std::uint32_t v) {
    Put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(v >> 16));
}
void Put64(std::string& out, std::uint64_t v) {
    Put32(out, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    Put32(out, static_cast<std::uint32_t>(v >> 32));
}

// Slice-by-8 tables of the reflected polynomial 0xEDB88320.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;
constexpr CrcTables MakeCrcTables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[0][i] = c;
    }
    // t[s][i] is the remainder of byte i followed by s zero bytes, got by pushing one more zero
    // byte through t[s - 1][i].
    for (std::size_t s = 1; s < 8; ++s)
        for (std::size_t i = 0; i < 256; ++i) t[s][i] = (t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables Crc = MakeCrcTables();

// Days since 1970-01-01 as a civil date (proleptic Gregorian).
void CivilFromDays(std::int64_t days, int& year, unsigned& month, unsigned& day) {
    // Shifts the count to start at 0000-03-01, so that a leap day is the last day of its year. Day
    // 0 becomes 719468: era 4, day 135080 of the era, year 369 of it, day 306 of that year, mp 10,
    // hence 1 January; as months 1 and 2 belong to the next civil year, 4 * 400 + 369 + 1 gives
    // 1970.
    days += 719468;
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const auto doe = static_cast<unsigned>(days - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = static_cast<int>(yoe + era * 400 + (month <= 2 ? 1 : 0));
}

// The MS-DOS time (low half) and date (high half) of a moment, held to the
// years the fields can say (1980 to 2107), to even seconds.
std::uint32_t DosDateTime(std::int64_t seconds) {
    constexpr std::int64_t First = 315532800;  // 1980-01-01
    constexpr std::int64_t Last = 4354819198;  // 2107-12-31 23:59:58
    // Clamping first also keeps the value positive, so the division and remainder below need no
    // care for negative times.
    seconds = std::clamp(seconds, First, Last);
    const std::int64_t days = seconds / 86400, inDay = seconds % 86400;
    int year = 0;
    unsigned month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    const auto time = static_cast<std::uint32_t>((inDay / 3600) << 11 | ((inDay / 60) % 60) << 5 | (inDay % 60) / 2);
    // Seven bits of year since 1980, four of month, five of day: 1980-01-01 gives 0 | 1 << 5 | 1 =
    // 33.
    const auto date = static_cast<std::uint32_t>((year - 1980) << 9 | month << 5 | day);
    return date << 16 | time;
}

// A name as every extractor takes it: "/" between names, no empty, "." or
// ".." step, and no backslash or control character (which some read as a
// separator or show as a line break).
std::string SafeEntryName(const std::string& name) {
    std::string out;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        std::string step = name.substr(start, end - start);
        for (char& c : step)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') c = '_';
        // Bad steps are dropped and the rest joined again, so a leading, doubled or trailing slash
        // goes too: "/a//../b\c" becomes "a/b_c". A name with nothing left becomes "_".
        if (!step.empty() && step != "." && step != "..") out += (out.empty() ? "" : "/") + step;
        start = end + 1;
    }
    return out.empty() ? std::string("_") : out;
}

}  // namespace

// The one entry being written. StartEntry makes it and EndEntry releases it, after copying what
// the central directory needs into central_.
struct TZipStream::Entry {
    std::string Name;
    bool IsFolder = false;
    bool Zip64 = false;  // sizes in ZIP64 fields (and an 8-byte descriptor)
    std::uint32_t DosTime = 0;
    std::int64_t Modified = 0;
    std::uint64_t Offset = 0;  // of the local header
    std::uint32_t Crc = 0;
    std::uint64_t Size = 0;
    std::int64_t Remaining = 0;  // of the size the file had when opened
};

TZipStream::TZipStream(std::vector<TZipItem> items, TZipOpener opener, TZipOptions options)
    : items_(std::move(items)), opener_(std::move(opener)), options_(options) {
    // Needs items_ and options_ already set. A value of -1 means no length is promised, which lets
    // StartNextItem leave files out and ReadFile accept a file that ends early.
    planned_ = options_.FixedLength ? PlannedLength() : -1;
}

TZipStream::~TZipStream() {
    crc_.reset();  // stops reading the file before it closes
}

// Takes and returns the finished CRC, so pieces chain: start from 0 and pass each result to the
// next call. An empty piece returns crc unchanged.
std::uint32_t TZipStream::Crc32(std::uint32_t crc, const void* data, std::size_t size) {
#if VIREON_WITH_ISAL
    // Folds with carry-less multiplication, 512 bits at a time where the
    // processor has it: several times the tables' rate, which would otherwise
    // bound an archive's.
    return crc32_gzip_refl(crc, static_cast<const unsigned char*>(data), size);
#else
    const auto* p = static_cast<const unsigned char*>(data);
    crc = ~crc;
    for (; size >= 8; size -= 8, p += 8) {
        // The fourth byte is widened before its shift, since as an int it could run into the sign
        // bit.
        const std::uint32_t a = crc ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<std::uint32_t>(p[3]) << 24);
        const std::uint32_t b = p[4] | p[5] << 8 | p[6] << 16 | static_cast<std::uint32_t>(p[7]) << 24;
        // The first of the eight bytes has seven more after it and so uses table 7; the last has
        // none and uses table 0.
        crc = Crc[7][a & 0xFF] ^ Crc[6][(a >> 8) & 0xFF] ^ Crc[5][(a >> 16) & 0xFF] ^ Crc[4][a >> 24] ^
              Crc[3][b & 0xFF] ^ Crc[2][(b >> 8) & 0xFF] ^ Crc[1][(b >> 16) & 0xFF] ^ Crc[0][b >> 24];
    }
    for (; size > 0; --size, ++p) crc = Crc[0][(crc ^ *p) & 0xFF] ^ (crc >> 8);
    return ~crc;
#endif
}

// The same records as StartEntry, EndEntry and WriteEnd make, counted.
std::int64_t TZipStream::PlannedLength() const {
    // Any change to a record's layout or to a ZIP64 condition must be made here as well, or the
    // announced length is wrong. With plain fields, a 10-byte file "a" takes 30 + 1 + 9 + 10 + 16
    // = 66 bytes, its central record 46 + 1 + 9 = 56 and the end record 22: 144 in all.
    std::uint64_t at = 0, central = 0;
    for (const TZipItem& item : items_) {
        if (!item.IsFolder && item.Size < 0) return -1;
        const std::uint64_t name = SafeEntryName(item.Name).size() + (item.IsFolder ? 1 : 0);
        const auto size = static_cast<std::uint64_t>(item.IsFolder ? 0 : item.Size);
        const bool zip64 = !item.IsFolder && size > options_.PlainSizeLimit;
        // Tested before this entry's bytes are added, as EndEntry tests the offset of the local
        // header.
        const bool farOffset = at > options_.PlainSizeLimit;
        at += LocalHeaderLength + name + TimestampFieldLength + (zip64 ? Zip64LocalFieldLength : 0);
        if (!item.IsFolder) at += size + (zip64 ? Zip64DescriptorLength : DescriptorLength);
        const std::uint64_t zip64Field = (zip64 ? 16 : 0) + (farOffset ? 8 : 0);
        central += CentralHeaderLength + name + TimestampFieldLength + (zip64Field > 0 ? 4 + zip64Field : 0);
    }
    const bool manyEntries = items_.size() > options_.PlainCountLimit;
    const bool farCentral = at > options_.PlainSizeLimit || central > options_.PlainSizeLimit;
    return static_cast<std::int64_t>(at + central + (manyEntries || farCentral ? Zip64EndLength : 0) + EndRecordLength);
}

// Drains pending_ first, then the open file, then starts the next item, whose header lands in
// pending_ for the next round; after the last item the central directory takes the same way.
// Returns 0 once all is given out and -1 after a failure, even if this call had already copied
// bytes.
std::int64_t TZipStream::Read(void* buffer, std::int64_t count) {
    char* out = static_cast<char*>(buffer);
    std::int64_t done = 0;
    // A file whose last bytes went out as a run still lacks its descriptor, which must come before
    // anything else.
    if (endDue_) FinishEntry();
    while (!failed_ && done < count) {
        if (pendingAt_ < pending_.size()) {
            const auto n = static_cast<std::size_t>(
                std::min<std::int64_t>(count - done, static_cast<std::int64_t>(pending_.size() - pendingAt_)));
            std::memcpy(out + done, pending_.data() + pendingAt_, n);
            pendingAt_ += n;
            done += static_cast<std::int64_t>(n);
            continue;
        }
        pending_.clear();
        pendingAt_ = 0;
        if (file_) {
            // A file's bytes begin a read of their own, so that a host that
            // sends files itself gets them whole as runs.
            if (done > 0 && NextFileRunPossible()) break;
            // May add 0 without being the end: an empty file just closes its entry, and the loop
            // goes on with the descriptor.
            done += ReadFile(out + done, count - done);
        } else if (!StartNextItem()) {
            if (ended_) break;
            WriteEnd();
        }
    }
    return failed_ ? -1 : done;
}

std::int64_t TZipStream::Seek(std::int64_t offset, platform::SeekOrigin origin) {
    // written_ counts bytes when they are made, so those still waiting in pending_ are taken off:
    // a 40-byte header with 15 bytes read gives 40 - 25 = 15. Just this query is answered; a real
    // move gives -1.
    const auto position = static_cast<std::int64_t>(written_ - (pending_.size() - pendingAt_));
    return offset == 0 && origin == platform::SeekOrigin::Current ? position : -1;
}

bool TZipStream::StartNextItem() {
    while (next_ < items_.size()) {
        const TZipItem& item = items_[next_++];
        if (item.IsFolder) {
            StartEntry(item, item.Modified, false);
            EndEntry();
            return true;
        }
        TZipOpened opened = opener_(item.Source);
        const std::int64_t size = opened.Stream ? opened.Stream->Size() : -1;
        // A listed size below zero means unknown, and then whatever size the opened file has is
        // accepted.
        const bool asListed = opened.Stream && (item.Size < 0 || size == item.Size);
        if (planned_ >= 0 && !asListed) {
            failed_ = true;  // the length announced cannot hold
            return false;
        }
        // Gone, locked or changed since listed: left out, no byte of it sent.
        if (!asListed) continue;
        // The header goes out before the data and can't be mended later, so a file of unknown size
        // gets the wide fields in advance.
        StartEntry(item, opened.Modified, size < 0 || static_cast<std::uint64_t>(size) > options_.PlainSizeLimit);
        // With no known size, reading goes on until the stream returns 0.
        entry_->Remaining = size < 0 ? std::numeric_limits<std::int64_t>::max() : size;
        file_ = std::move(opened.Stream);
        return true;
    }
    return false;
}

void TZipStream::StartEntry(const TZipItem& item, std::int64_t modified, bool zip64) {
    entry_ = std::make_unique<Entry>();
    Entry& e = *entry_;
    e.Name = SafeEntryName(item.Name) + (item.IsFolder ? "/" : "");
    e.IsFolder = item.IsFolder;
    e.Zip64 = zip64;
    e.Modified = modified;
    // MS-DOS times are local by custom, so the offset is added here; the timestamp field below
    // keeps UTC.
    e.DosTime = DosDateTime(modified + options_.LocalOffsetSeconds);
    e.Offset = written_;

    std::string& out = pending_;
    Put32(out, LocalHeaderSignature);
    Put16(out, zip64 ? VersionZip64 : VersionPlain);
    Put16(out, static_cast<std::uint16_t>(FlagUtf8Names | (e.IsFolder ? 0 : FlagDescriptor)));
    Put16(out, MethodStored);
    Put32(out, e.DosTime);
    Put32(out, 0);  // CRC-32 and sizes follow in the descriptor
    Put32(out, zip64 ? Saturated32 : 0);
    Put32(out, zip64 ? Saturated32 : 0);
    Put16(out, static_cast<std::uint16_t>(e.Name.size()));
    // The ZIP64 field is 20 bytes: tag and length, then two 8-byte sizes, left zero because the
    // descriptor carries them.
    Put16(out, static_cast<std::uint16_t>(9 + (zip64 ? 20 : 0)));
    out += e.Name;
    Put16(out, TimestampTag);
    Put16(out, 5);
    out += '\x01';  // the modification time only
    Put32(out, static_cast<std::uint32_t>(std::clamp<std::int64_t>(modified, 0, Saturated32)));
    if (zip64) {
        Put16(out, Zip64Tag);
        Put16(out, 16);
        Put64(out, 0);
        Put64(out, 0);
    }
    // Adding the whole buffer is right because Read empties pending_ before starting an item;
    // leftover bytes would be counted twice and shift every later offset.
    written_ += out.size();
}

std::int64_t TZipStream::ReadFile(char* buffer, std::int64_t count) {
    Entry& e = *entry_;
    // Capping at Remaining holds a file that grew since it was opened to its first size. An empty
    // file isn't read at all.
    const std::int64_t n = e.Remaining == 0 ? 0 : file_->Read(buffer, std::min(count, e.Remaining));
    if (n < 0 || (n == 0 && e.Remaining > 0 && planned_ >= 0)) {
        failed_ = true;
        return 0;
    }
    // After runs sent by the host, e.Crc is out of date until the worker's result is fetched, so
    // this must come before the bytes just read are added.
    TakeCrc();  // counted in order after the runs before
    if (failed_) return 0;
    e.Crc = Crc32(e.Crc, buffer, static_cast<std::size_t>(n));
    e.Size += static_cast<std::uint64_t>(n);
    e.Remaining -= n;
    written_ += static_cast<std::uint64_t>(n);
    // A file that ends early (it shrank) ends its entry with what it gave.
    if (n == 0 || e.Remaining == 0) EndEntry();
    // EndEntry may have released the entry, so e must not be touched from here on.
    return n;
}

bool TZipStream::NextFileRunPossible() const {
    return entry_->Remaining > 0 && dynamic_cast<platform::FileStream*>(file_.get());
}

IFileRunSource::Run TZipStream::NextFileRun() {
    // An empty run tells the host to call Read instead: header or descriptor bytes still wait, an
    // entry is due to end, or the source is no platform file.
    if (failed_ || endDue_ || pendingAt_ < pending_.size() || !file_ || !NextFileRunPossible()) return {};
    return {static_cast<platform::FileStream*>(file_.get()), std::min(RunSize, entry_->Remaining)};
}

// The bytes sent go to the worker's count; the entry ends once it is done.
void TZipStream::FileRunSent(std::int64_t bytes) {
    Entry& e = *entry_;
    if (!crc_) crc_ = std::make_unique<TCrcWorker>();
    // The worker carries on from the CRC of bytes that went through Read. Later runs of the same
    // stretch skip this, as a new Begin would start again from a stale value.
    if (!std::exchange(crcAside_, true)) crc_->Begin(e.Crc);
    // e.Size is still the count before this run and so the run's place in the file: after 100
    // bytes, a 50-byte run starts at 100. It must be passed on before it is raised.
    crc_->Add(static_cast<platform::FileStream&>(*file_), static_cast<std::int64_t>(e.Size), bytes);
    e.Size += static_cast<std::uint64_t>(bytes);
    e.Remaining -= bytes;
    written_ += static_cast<std::uint64_t>(bytes);
    // The entry can't end here, since its descriptor needs a CRC the worker may still be counting.
    // Ready or the next Read ends it.
    if (e.Remaining == 0) endDue_ = true;
}

bool TZipStream::Ready(std::function<void()> wake) {
    // With no end due this returns true and leaves the worker alone, which may not exist yet. With
    // one due and the worker busy it returns false, and wake has gone to the worker.
    if (!endDue_ || !crc_->Idle(std::move(wake))) return !endDue_;
    FinishEntry();
    return true;
}

void TZipStream::TakeCrc() {
    // Clearing the flag makes a second call do nothing, and without runs crc_ isn't touched.
    if (!std::exchange(crcAside_, false)) return;
    const std::optional<std::uint32_t> crc = crc_->Take();
    if (crc)
        entry_->Crc = *crc;
    else
        failed_ = true;  // the file failed or shrank under the bytes sent
}

void TZipStream::FinishEntry() {
    endDue_ = false;
    TakeCrc();
    if (!failed_) EndEntry();
}

void TZipStream::EndEntry() {
    const Entry& e = *entry_;
    if (!e.IsFolder) {
        Put32(pending_, DescriptorSignature);
        Put32(pending_, e.Crc);
        // The width must be the one StartEntry chose, because a reader judges it by the ZIP64
        // field in the local header.
        if (e.Zip64) {
            Put64(pending_, e.Size);
            Put64(pending_, e.Size);
        } else {
            Put32(pending_, static_cast<std::uint32_t>(e.Size));
            Put32(pending_, static_cast<std::uint32_t>(e.Size));
        }
        written_ += e.Zip64 ? Zip64DescriptorLength : DescriptorLength;
    }
    // The offset can need ZIP64 when the sizes don't: a small file far into the archive gets a
    // field with the offset alone, making its extra data 9 + 4 + 8 = 21 bytes.
    const bool farOffset = e.Offset > options_.PlainSizeLimit;
    std::string zip64;
    if (e.Zip64) {
        Put64(zip64, e.Size);
        Put64(zip64, e.Size);
    }
    if (farOffset) Put64(zip64, e.Offset);

    std::string& out = central_;
    Put32(out, CentralHeaderSignature);
    Put16(out, MadeOnUnix | VersionZip64);
    Put16(out, e.Zip64 || farOffset ? VersionZip64 : VersionPlain);
    Put16(out, static_cast<std::uint16_t>(FlagUtf8Names | (e.IsFolder ? 0 : FlagDescriptor)));
    Put16(out, 0);
    Put32(out, e.DosTime);
    Put32(out, e.Crc);
    Put32(out, e.Zip64 ? Saturated32 : static_cast<std::uint32_t>(e.Size));
    Put32(out, e.Zip64 ? Saturated32 : static_cast<std::uint32_t>(e.Size));
    Put16(out, static_cast<std::uint16_t>(e.Name.size()));
    Put16(out, static_cast<std::uint16_t>(9 + (zip64.empty() ? 0 : 4 + zip64.size())));
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, e.IsFolder ? FolderAttributes : FileAttributes);
    Put32(out, farOffset ? Saturated32 : static_cast<std::uint32_t>(e.Offset));
    out += e.Name;
    Put16(out, TimestampTag);
    Put16(out, 5);
    out += '\x01';
    Put32(out, static_cast<std::uint32_t>(std::clamp<std::int64_t>(e.Modified, 0, Saturated32)));
    if (!zip64.empty()) {
        Put16(out, Zip64Tag);
        Put16(out, static_cast<std::uint16_t>(zip64.size()));
        out += zip64;
    }
    // Counts entries really written; items left out by StartNextItem must not appear in the end
    // record.
    ++entries_;
    file_.reset();
    // Must stay last, as e refers to this object. With file_ empty too, Read moves on to the next
    // item.
    entry_.reset();
}

void TZipStream::WriteEnd() {
    // Both values are taken before central_ is moved away and before written_ grows by the
    // directory itself.
    const std::uint64_t centralAt = written_, centralSize = central_.size();
    pending_ = std::move(central_);
    central_.clear();
    const bool manyEntries = entries_ > options_.PlainCountLimit;
    const bool farCentral = centralAt > options_.PlainSizeLimit || centralSize > options_.PlainSizeLimit;
    if (manyEntries || farCentral) {
        const std::uint64_t recordAt = centralAt + centralSize;
        Put32(pending_, Zip64EndSignature);
        // Two 2-byte versions, two 4-byte disk numbers and four 8-byte values: 4 + 8 + 32 = 44.
        Put64(pending_, 44);  // the record's size after this field
        Put16(pending_, MadeOnUnix | VersionZip64);
        Put16(pending_, VersionZip64);
        Put32(pending_, 0);
        Put32(pending_, 0);
        Put64(pending_, entries_);
        Put64(pending_, entries_);
        Put64(pending_, centralSize);
        Put64(pending_, centralAt);
        Put32(pending_, Zip64LocatorSignature);
        Put32(pending_, 0);
        // The locator lets a reader coming from the end of the archive find the ZIP64 record,
        // which starts right after the central directory.
        Put64(pending_, recordAt);
        Put32(pending_, 1);
    }
    const std::uint16_t count = manyEntries ? Saturated16 : static_cast<std::uint16_t>(entries_);
    Put32(pending_, EndSignature);
    Put16(pending_, 0);
    Put16(pending_, 0);
    Put16(pending_, count);
    Put16(pending_, count);
    // Size and offset are saturated together even if one would fit; the ZIP64 record above holds
    // both.
    Put32(pending_, farCentral ? Saturated32 : static_cast<std::uint32_t>(centralSize));
    Put32(pending_, farCentral ? Saturated32 : static_cast<std::uint32_t>(centralAt));
    Put16(pending_, 0);  // comment
    written_ += pending_.size();
    // Makes Read stop once these last bytes are drained, instead of writing a second end.
    ended_ = true;
}
