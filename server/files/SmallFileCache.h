#pragma once
// TSmallFileCache: small files of the document root kept in memory between
// requests, so that serving one again costs a look at its facts instead of
// opening and reading it. A file is kept only when it lies below the root
// without any symbolic link (platform::PlainFileBelow), and served from
// memory only while that look finds the same file (device, inode), the same
// size, modification and change times: an edit, a replacement, a link put in
// its place or a folder on the way turned into a link counts at once. A file
// changed within the last SettleMs is not kept, since a second change within
// the clock's resolution could leave the same times. Within one TCheckRound
// the look is made once: a round's requests were sent before it began; while
// the folders on the way are watched, once until a change in them is told
// (TCheckRound::StillTrue).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "common/CheckRound.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"

class TSmallFileCache {
public:
    // Larger files are sent from disk. A kept file leaves in the same send
    // as its head (THttpResponseWriter::MemoryBodyWithHeadSize).
    static constexpr std::int64_t MaxFileSize = 65536;
    // Every entry's bytes and key together; past it the cache starts afresh.
    static constexpr std::size_t MaxBytes = std::size_t{1} << 20;

    // `settleMs` 0 or less keeps a file however recently it changed.
    explicit TSmallFileCache(std::int64_t settleMs = 2000) : settleMs_(settleMs) {}

    struct File {
        std::string Path;  // where it lies
        std::shared_ptr<const std::string> Bytes;
        platform::FileInfo Info;
    };

    // The file kept under `key` when the file at its path below `root` is
    // still the one that was read.
    std::optional<File> Find(const std::string& key, const std::string& root);
    // Reads `file`, just opened at `path` below `root`, and keeps it under
    // `key` when it qualifies; nullopt (the file's position unchanged) when it
    // does not.
    std::optional<File> Keep(const std::string& key, const std::string& path, const std::string& root,
                             platform::FileStream& file);

private:
    struct Entry {
        platform::PlainFileFacts facts;
        File file;
        std::string root;     // below which the facts were looked up
        TCheckStamp checked;  // when the facts were looked at last
    };

    bool Settled(const platform::PlainFileFacts& facts) const;
    void Store(const std::string& key, Entry entry);

    std::int64_t settleMs_;
    std::mutex lock_;  // guards the members below
    std::unordered_map<std::string, Entry> entries_;
    std::size_t bytes_ = 0;
};
