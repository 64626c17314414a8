/*
 * Serves small files from memory and decides when a kept copy may still be used. Keep checks an
 * opened file's facts, reads it whole and hands it to Store, which holds the total within
 * MaxBytes. Find later returns that copy, either on the strength of an earlier look or after
 * comparing the facts on disk with the kept ones. The lock covers the map and its byte count, not
 * the file system work, so an entry can change or vanish between the two halves of Find.
 */
#include "server/files/SmallFileCache.h"

#include <algorithm>

#include "common/CheckRound.h"
#include "platform/FileInfo.h"

namespace {

bool SameFile(const platform::PlainFileFacts& a, const platform::PlainFileFacts& b) {
    return a.Device == b.Device && a.Inode == b.Inode && a.Info.Size == b.Info.Size &&
           a.Info.LastWrite == b.Info.LastWrite && a.Changed == b.Changed;
}

// Reads the whole file from its start; false (the position back at the
// start) when it gives fewer bytes than its size.
bool ReadAll(platform::FileStream& file, std::string& bytes) {
    bytes.resize(static_cast<std::size_t>(file.Size()));
    std::int64_t got = 0;
    while (got < std::ssize(bytes)) {
        const std::int64_t n = file.Read(bytes.data() + got, std::ssize(bytes) - got);
        if (n <= 0) break;
        got += n;
    }
    if (got == std::ssize(bytes)) return true;
    // Rewound so that the caller can still send the file from disk after Keep declines it.
    file.Seek(0, platform::SeekOrigin::Begin);
    return false;
}

}  // namespace

std::optional<TSmallFileCache::File> TSmallFileCache::Find(const std::string& key, const std::string& root) {
    std::string path;
    platform::PlainFileFacts kept;
    {
        std::lock_guard<std::mutex> guard(lock_);
        const auto it = entries_.find(key);
        if (it == entries_.end()) return std::nullopt;
        if (it->second.root == root && TCheckRound::StillTrue(it->second.checked)) return it->second.file;
        path = it->second.file.Path;
        kept = it->second.facts;
    }
    // Stamped before the look, so that a change made during the look is not taken for one already
    // seen.
    const TCheckStamp stamp = TCheckRound::Stamp(root, path);
    const std::optional<platform::PlainFileFacts> now = platform::PlainFileBelow(path, root);
    if (!now || !SameFile(*now, kept)) return std::nullopt;
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = entries_.find(key);
    // Another thread may have replaced or cleared the entry while the lock was free; the look
    // vouches only for the facts copied earlier.
    if (it == entries_.end() || !SameFile(it->second.facts, kept)) return std::nullopt;
    it->second.root = root;
    it->second.checked = stamp;
    return it->second.file;
}

std::optional<TSmallFileCache::File> TSmallFileCache::Keep(const std::string& key, const std::string& path,
                                                           const std::string& root, platform::FileStream& file) {
    const platform::FileInfo& opened = file.Facts();
    // ReadAll counts from the current position, so a file already partly read would come up short.
    if (opened.Size <= 0 || opened.Size > MaxFileSize || file.Position() != 0) return std::nullopt;
    // The name must still lead to the file that was opened, plainly.
    const TCheckStamp stamp = TCheckRound::Stamp(root, path);
    const std::optional<platform::PlainFileFacts> facts = platform::PlainFileBelow(path, root);
    if (!facts || facts->Info.Size != opened.Size || facts->Info.LastWrite != opened.LastWrite || !Settled(*facts))
        return std::nullopt;
    std::string bytes;
    if (!ReadAll(file, bytes)) return std::nullopt;
    Entry entry{*facts, File{path, std::make_shared<const std::string>(std::move(bytes)), opened}, root, stamp};
    File kept = entry.file;
    Store(key, std::move(entry));
    return kept;
}

bool TSmallFileCache::Settled(const platform::PlainFileFacts& facts) const {
    if (settleMs_ <= 0) return true;
    // With settleMs_ 2000 and the later of both times at 10000, the file settles at 12001, not at
    // 12000.
    const std::int64_t latest = std::max(facts.Info.LastWrite.Milliseconds(), facts.Changed.Milliseconds());
    return latest + settleMs_ < platform::UtcNowMilliseconds();
}

void TSmallFileCache::Store(const std::string& key, Entry entry) {
    const std::size_t size = key.size() + entry.file.Bytes->size();
    if (size > MaxBytes) return;
    std::lock_guard<std::mutex> guard(lock_);
    // The old entry's share comes off first, by the same sum that added it, or bytes_ would drift
    // from what the map holds.
    if (const auto it = entries_.find(key); it != entries_.end()) {
        bytes_ -= key.size() + it->second.file.Bytes->size();
        entries_.erase(it);
    }
    if (bytes_ + size > MaxBytes) {
        // Files already handed out stay valid, since each shares ownership of its bytes.
        entries_.clear();
        bytes_ = 0;
    }
    entries_.emplace(key, std::move(entry));
    bytes_ += size;
}
