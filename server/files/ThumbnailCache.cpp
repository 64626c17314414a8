// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/ThumbnailCache.h"

#include <algorithm>
#include <vector>

#include "common/Sha256.h"
#include "platform/FileSystem.h"
#include "platform/SpecialFolder.h"
#include "platform/WholeFile.h"

namespace {

constexpr std::size_t KeyDigits = 32;
constexpr std::string_view Suffix = ".jpg";
// A thumbnail of 512 pixels is far smaller; anything larger is no file of ours.
constexpr std::size_t MaxThumbnailBytes = std::size_t{8} << 20;

// Guards what Trim may delete: a name must be 32 lowercase hex digits and ".jpg", 36 characters in
// all, so other files in the folder are neither counted nor removed.
bool IsCacheFileName(std::string_view name) {
    if (name.size() != KeyDigits + Suffix.size() || !name.ends_with(Suffix)) return false;
    return std::all_of(name.begin(), name.begin() + KeyDigits,
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Nanoseconds decide only between equal seconds, which gives std::sort the strict order it needs.
bool Older(const platform::FolderEntry& a, const platform::FolderEntry& b) {
    if (a.LastWrite.Seconds != b.LastWrite.Seconds) return a.LastWrite.Seconds < b.LastWrite.Seconds;
    return a.LastWrite.Nanoseconds < b.LastWrite.Nanoseconds;
}

std::vector<platform::FolderEntry> CacheFiles(const std::string& folder) {
    std::vector<platform::FolderEntry> files = platform::ListFolder(folder);
    std::erase_if(files, [](const platform::FolderEntry& e) { return e.IsDirectory || !IsCacheFileName(e.Name); });
    return files;
}

}  // namespace

TThumbnailCache::TThumbnailCache(std::string folder, std::int64_t maxBytes)
    : folder_(std::move(folder)), maxBytes_(maxBytes) {}

std::string TThumbnailCache::DefaultFolder() {
    const std::string base = platform::GetSpecialFolderPath(platform::FolderCache, true);
    // An empty folder name turns Store into a no-op.
    return base.empty() ? std::string() : base + "/Vireon/thumbs";
}

std::string TThumbnailCache::Key(const std::string& realPath, int maxSide, const platform::FileInfo& file) {
    // NUL cannot occur in a path: the fields cannot run into each other.
    std::string facts = realPath;
    // Size and modification time are part of the key, so an edited file gets a new one; its old
    // thumbnail is no longer found and stays until Trim reaches it.
    for (const std::int64_t n :
         {std::int64_t{maxSide}, file.LastWrite.Seconds, std::int64_t{file.LastWrite.Nanoseconds}, file.Size})
        facts += '\0' + std::to_string(n);
    // The length must match what IsCacheFileName expects, or the stored files would escape
    // counting and trimming.
    return HexOf(Sha256(facts)).substr(0, KeyDigits);
}

std::string TThumbnailCache::PathOf(const std::string& key) const {
    return folder_ + "/" + key + std::string(Suffix);
}

std::optional<std::string> TThumbnailCache::Find(const std::string& key) {
    std::string jpeg;
    const std::string path = PathOf(key);
    if (platform::ReadWholeFile(path, MaxThumbnailBytes, jpeg) != platform::WholeFileRead::Ok) return std::nullopt;
    // Every JPEG begins with these two bytes; an empty file or other content counts as a miss.
    if (!jpeg.starts_with("\xFF\xD8")) return std::nullopt;
    // Trim sorts by this time, so a thumbnail in use outlasts one nobody asks for.
    platform::TouchFile(path);  // a failure only makes it go sooner
    return jpeg;
}

void TThumbnailCache::Store(const std::string& key, const std::string& jpeg) {
    if (folder_.empty() || !platform::MakeFolders(folder_)) return;
    // Written before the lock is taken, so a slow disk does not hold up TotalBytes; a failed write
    // leaves the total alone.
    if (!platform::ReplaceWholeFile(PathOf(key), jpeg)) return;
    const std::lock_guard<std::mutex> lock(mutex_);
    CountOnce();
    *total_ += static_cast<std::int64_t>(jpeg.size());
    if (*total_ > maxBytes_) Trim();
}

std::int64_t TThumbnailCache::TotalBytes() {
    const std::lock_guard<std::mutex> lock(mutex_);
    CountOnce();
    return *total_;
}

// Lists the folder on first need only, as total_ stays empty until then. The caller must hold
// mutex_.
void TThumbnailCache::CountOnce() {
    if (total_) return;
    total_ = 0;
    for (const platform::FolderEntry& file : CacheFiles(folder_)) *total_ += file.Size;
}

// Works from a fresh listing and ends by replacing total_ with what that showed, so the running
// count is corrected here. The caller must hold mutex_.
void TThumbnailCache::Trim() {
    std::vector<platform::FolderEntry> files = CacheFiles(folder_);
    std::sort(files.begin(), files.end(), Older);
    std::int64_t total = 0;
    for (const platform::FolderEntry& file : files) total += file.Size;
    // Down to nine tenths, so that a full cache is not trimmed on every write.
    const std::int64_t target = maxBytes_ - maxBytes_ / 10;
    for (const platform::FolderEntry& file : files) {
        // With maxBytes_ 1000, the oldest files go until 900 or less remain.
        if (total <= target) break;
        // A file that cannot be removed still counts, so the loop goes on to the next oldest.
        if (platform::RemoveFile(folder_ + "/" + file.Name)) total -= file.Size;
    }
    total_ = total;
}
