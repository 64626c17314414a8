// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TZipStream: a zip archive of a list of files and folders, made while it is
// read, for a response body. Every file is "stored" (not
// compressed) and followed by a data descriptor (general purpose bit 3), so
// that its CRC-32 and size are counted as its bytes pass: nothing is
// written aside. Names are flagged as UTF-8 (bit 11).
// ZIP64 records are written for an entry whose size or offset passes the
// plain fields and for an archive past their entry count or offsets.
//
// Files are opened one at a time, when their turn comes, through the opener
// the owner gives, so the unit itself opens nothing and can be read over
// memory. A read error fails the stream (Read returns -1): the archive then
// lacks its central directory and no reader takes it for complete.
//
// When every file's size is given with the list and the options ask for it,
// the archive's length is known before its first byte (Size), for a response
// with a Content-Length. A file that then cannot be opened, or whose size is
// no longer the one given, fails the stream, as the length promised can no
// longer hold. Otherwise (a chunked body) a file that cannot be opened, or
// whose size is not the one listed, is left out whole, and one that ends
// before the size it had when opened ends its entry with what was read.
//
// The bodies of entries opened as platform::FileStream are offered as file
// runs (IFileRunSource), so the host can send them itself: the CRC-32 of a
// run sent is taken on a worker thread (TCrcWorker) while the host sends
// the next, from the same pages of the page cache. An entry's data
// descriptor waits for its count: until then the stream is not Ready, and
// a Read waits for it. A file written to while it is sent fails its CRC
// check at the reader.
//
// Memory: the item list and one central directory record per entry written.
// One reader at a time, as for every stream.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "server/net/FileRunSource.h"

struct TZipItem {
    std::string Source;  // what the opener is given; unused for a folder
    // The name in the archive: UTF-8, "/" between names, no trailing "/"
    // (a folder gets one).
    std::string Name;
    bool IsFolder = false;
    std::int64_t Modified = 0;  // a folder's last write, seconds since 1970 UTC
    std::int64_t Size = -1;     // a file's length as listed; -1: not known
};

struct TZipOpened {
    std::unique_ptr<platform::Stream> Stream;  // null: the file is left out
    std::int64_t Modified = 0;                 // last write, seconds since 1970 UTC
};
using TZipOpener = std::function<TZipOpened(const std::string& source)>;

struct TZipOptions {
    // What the plain (32-bit) fields hold at most; smaller values let tests
    // reach the ZIP64 records without gigabytes.
    std::uint64_t PlainSizeLimit = 0xFFFFFFFEu;
    std::uint64_t PlainCountLimit = 0xFFFEu;
    // Added to UTC for the MS-DOS date and time fields, which readers take as
    // local time; the exact UTC time goes in an extended timestamp field.
    std::int64_t LocalOffsetSeconds = 0;
    // Whether the length is fixed up front when every size is listed: for a
    // body with a Content-Length. Off (a chunked body), a file changed
    // meanwhile is left out instead of failing the archive.
    bool FixedLength = false;
};

class TCrcWorker;

class TZipStream : public platform::Stream, public IFileRunSource {
public:
    // The most of a file's bytes offered as one run, their CRC-32 taken ahead
    // of their sending: large, as each run costs a chunk's framing and a few
    // system calls.
    static constexpr std::int64_t RunSize = 1024 * 1024;

    TZipStream(std::vector<TZipItem> items, TZipOpener opener, TZipOptions options = {});
    ~TZipStream() override;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    // Only the current position can be asked for.
    std::int64_t Seek(std::int64_t offset, platform::SeekOrigin origin) override;
    // The archive's length when fixed (every file's size given); -1 otherwise.
    std::int64_t Size() override { return planned_; }

    Run NextFileRun() override;
    void FileRunSent(std::int64_t bytes) override;
    bool Ready(std::function<void()> wake) override;

    // The CRC-32 (ISO-HDLC, as zip and gzip use) of `size` bytes, continued
    // from `crc` (0 to start).
    static std::uint32_t Crc32(std::uint32_t crc, const void* data, std::size_t size);

private:
    struct Entry;
    std::int64_t PlannedLength() const;
    bool StartNextItem();
    // The entry's CRC-32 back from the worker, when it holds it (waits).
    void TakeCrc();
    void FinishEntry();
    // Whether the entry's next bytes may go as a file run: bytes of a file.
    bool NextFileRunPossible() const;
    void StartEntry(const TZipItem& item, std::int64_t modified, bool zip64);
    void EndEntry();
    void WriteEnd();
    std::int64_t ReadFile(char* buffer, std::int64_t count);

    std::vector<TZipItem> items_;
    TZipOpener opener_;
    TZipOptions options_;
    std::size_t next_ = 0;                    // the next item to start
    std::unique_ptr<platform::Stream> file_;  // the entry being read
    std::unique_ptr<Entry> entry_;            // its record
    std::string pending_;                     // bytes made, not yet read
    std::size_t pendingAt_ = 0;
    std::string central_;  // the central directory so far
    std::uint64_t entries_ = 0;
    std::uint64_t written_ = 0;  // bytes of the archive made so far
    std::int64_t planned_ = -1;
    std::unique_ptr<TCrcWorker> crc_;  // made with the first run; before file_ goes
    bool crcAside_ = false;            // the worker holds the entry's CRC
    bool endDue_ = false;              // the entry is passed; its end awaits its CRC
    bool ended_ = false;
    bool failed_ = false;
};
