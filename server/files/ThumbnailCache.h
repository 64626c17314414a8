// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TThumbnailCache: thumbnails kept on disk, one file per key in a folder of
// their own, bounded in bytes. A key names one thumbnail of one version of a
// file (its real path, the thumbnail's size, the file's last-write time and
// length), so a changed file simply gets a new key and its old thumbnails
// age out. Files are written under a temporary name and renamed, so a reader
// never sees half a file. When the folder holds more than its bound, the
// least recently used go first: a hit renews the file's time. The running
// total is counted once from the folder and then kept by each write; trimming
// counts the folder anew. Safe to use from several threads at once.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "platform/FileInfo.h"

class TThumbnailCache {
public:
    static constexpr std::int64_t DefaultMaxBytes = std::int64_t{512} << 20;

    TThumbnailCache(std::string folder, std::int64_t maxBytes = DefaultMaxBytes);

    // The per-user cache folder's "Vireon/thumbs" (XDG_CACHE_HOME on Linux,
    // the local application data on Windows); empty when there is none.
    static std::string DefaultFolder();

    // The key of the thumbnail of `maxSide` pixels of the file at `realPath`
    // with the facts `file`: 32 lowercase hexadecimal digits.
    static std::string Key(const std::string& realPath, int maxSide, const platform::FileInfo& file);

    // The thumbnail stored under `key`, its use renewed; nullopt when none.
    std::optional<std::string> Find(const std::string& key);
    // Stores `jpeg` under `key`, then trims the folder if it is over its bound.
    // A failure to write leaves the cache as it was: thumbnails are made again.
    void Store(const std::string& key, const std::string& jpeg);

    // The bytes the cache's files take, as counted; for tests.
    std::int64_t TotalBytes();

private:
    std::string PathOf(const std::string& key) const;
    void CountOnce();
    void Trim();

    const std::string folder_;
    const std::int64_t maxBytes_;
    std::mutex mutex_;
    std::optional<std::int64_t> total_;
};
