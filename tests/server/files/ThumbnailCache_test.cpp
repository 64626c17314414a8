// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache in a real folder: keys, the bound, least recently used
// out first.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "server/files/ThumbnailCache.h"
#include "tests/server/files/FilesTestSupport.h"

namespace {

using filestest::TempFolder;
namespace fs = std::filesystem;

// Runs the cache against real files in a temporary folder, going through its own calls, through a
// second instance on the same folder, and through changes made to the files behind its back. This
// helper builds the images: two leading bytes followed by filler, so an entry takes exactly `size`
// bytes and the totals can be worked out by hand. `size` must be at least 2, since the unsigned
// subtraction would wrap below that.
std::string Jpeg(std::size_t size, char fill) {
    return "\xFF\xD8" + std::string(size - 2, fill);
}

// Gives the cached file of `key` a last use `minutesAgo` minutes back.
void Age(const TempFolder& tmp, const std::string& key, int minutesAgo) {
    // The modification time stands for the last use, so setting it back ages an entry without any
    // waiting.
    fs::last_write_time(tmp / ("thumbs/" + key + ".jpg"),
                        fs::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
}

TEST(ThumbnailCacheKey, ChangesWithEveryFact) {
    platform::FileInfo file;
    file.Size = 1000;
    file.LastWrite = {1700000000, 5};
    const std::string key = TThumbnailCache::Key("/p/a.jpg", 256, file);
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(TThumbnailCache::Key("/p/a.jpg", 256, file), key);

    platform::FileInfo later = file, nanoLater = file, longer = file;
    later.LastWrite.Seconds += 1;
    nanoLater.LastWrite.Nanoseconds += 1;
    longer.Size += 1;
    // All but the last key differ from the first in a single fact. The last moves a digit across a
    // boundary: "/p/a.jpg2" with 56 and "/p/a.jpg" with 256 both read "/p/a.jpg256" when simply
    // joined, so the fields must be kept apart.
    for (const std::string& other :
         {TThumbnailCache::Key("/p/b.jpg", 256, file), TThumbnailCache::Key("/p/a.jpg", 255, file),
          TThumbnailCache::Key("/p/a.jpg", 256, later), TThumbnailCache::Key("/p/a.jpg", 256, nanoLater),
          TThumbnailCache::Key("/p/a.jpg", 256, longer), TThumbnailCache::Key("/p/a.jpg2", 56, file)})
        EXPECT_NE(other, key);
}

TEST(ThumbnailCache, StoresFindsAndSurvivesANewInstance) {
    TempFolder tmp;
    const std::string key(32, 'a');
    {
        TThumbnailCache cache(tmp / "thumbs");
        EXPECT_FALSE(cache.Find(key));  // no folder yet
        cache.Store(key, Jpeg(100, 'x'));
        EXPECT_EQ(cache.Find(key), Jpeg(100, 'x'));
        cache.Store(key, Jpeg(100, 'y'));
        EXPECT_EQ(cache.Find(key), Jpeg(100, 'y'));
    }
    TThumbnailCache again(tmp / "thumbs");
    EXPECT_EQ(again.Find(key), Jpeg(100, 'y'));
    EXPECT_EQ(again.TotalBytes(), 100);
    // Only files of the cache's own names are read or counted.
    tmp.Write("thumbs/notes.txt", std::string(5000, 'n'));
    tmp.Write("thumbs/" + std::string(32, 'b') + ".jpg", "not a jpeg");
    EXPECT_FALSE(again.Find(std::string(32, 'b')));
    // The total goes by name and not by content: the 10 bytes of "not a jpeg" count although Find
    // refuses them, while the 5000 of notes.txt do not.
    EXPECT_EQ(TThumbnailCache(tmp / "thumbs").TotalBytes(), 100 + 10);
}

TEST(ThumbnailCache, StaysWithinItsBoundLeastRecentlyUsedFirst) {
    TempFolder tmp;
    TThumbnailCache cache(tmp / "thumbs", 1000);
    const std::string a(32, 'a'), b(32, 'b'), c(32, 'c'), d(32, 'd');
    cache.Store(a, Jpeg(300, 'a'));
    cache.Store(b, Jpeg(300, 'b'));
    cache.Store(c, Jpeg(300, 'c'));
    EXPECT_EQ(cache.TotalBytes(), 900);
    Age(tmp, a, 30);
    Age(tmp, b, 20);
    Age(tmp, c, 10);
    // Without this hit `a`, at 30 minutes, would be the oldest. Storing `d` brings 900 bytes to
    // 1200, so one entry of 300 has to go, and that is now `b`.
    ASSERT_TRUE(cache.Find(a));  // a is now the most recently used
    cache.Store(d, Jpeg(300, 'd'));
    EXPECT_LE(cache.TotalBytes(), 1000);
    EXPECT_TRUE(cache.Find(a));
    EXPECT_FALSE(cache.Find(b));
    EXPECT_TRUE(cache.Find(c));
    EXPECT_TRUE(cache.Find(d));
    // A file larger than the whole bound does not stay either.
    cache.Store(std::string(32, 'e'), Jpeg(1500, 'e'));
    EXPECT_LE(cache.TotalBytes(), 1000);
    // A fresh instance on the same folder must reach the same total as the one that stored and
    // removed the entries.
    EXPECT_EQ(TThumbnailCache(tmp / "thumbs", 1000).TotalBytes(), cache.TotalBytes());
}

TEST(ThumbnailCache, NoFolderMeansNothingIsKept) {
    TThumbnailCache cache("");
    cache.Store(std::string(32, 'a'), Jpeg(10, 'a'));
    EXPECT_FALSE(cache.Find(std::string(32, 'a')));
}

}  // namespace
