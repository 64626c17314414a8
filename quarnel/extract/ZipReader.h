// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads the parts of a zip archive held in memory: the central directory,
// and each part stored or deflated (zlib). Every part inflates within a budget
// shared by the whole archive and within a ratio of its compressed size, so a
// zip bomb stops early. No zip64, no encryption: such parts are refused.
// One reader serves one thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::extract {

struct ZipEntry {
    std::string Name;
    std::uint16_t Method = 0;  // 0 stored, 8 deflated
    std::uint16_t Flags = 0;
    std::uint32_t CompressedSize = 0;
    std::uint32_t Size = 0;
    std::uint32_t LocalHeader = 0;
};

struct ZipContent {
    std::string Data;
    ExtractStatus Status = ExtractStatus::Ok;  // Cut: a limit stopped it, Data holds what came before
    std::string Reason;
};

class ZipReader {
public:
    ZipReader(std::string_view archive, const ExtractLimits& limits);

    // False with Error() when the archive or its directory is broken.
    bool Open();
    const std::string& Error() const { return error_; }
    const std::vector<ZipEntry>& Entries() const { return entries_; }
    // The entry of that exact name, or nullptr.
    const ZipEntry* Find(std::string_view name) const;

    // The entries whose names start and end so, shorter names first ("slide2.xml" before "slide10.xml").
    std::vector<const ZipEntry*> Matching(std::string_view prefix, std::string_view suffix) const;

    ZipContent Read(const ZipEntry& entry);

private:
    bool ReadDirectory(std::size_t end);
    ZipContent Inflate(const ZipEntry& entry, std::string_view compressed);
    std::size_t EntryLimit(const ZipEntry& entry) const;

    std::string_view archive_;
    ExtractLimits limits_;
    std::size_t inflated_ = 0;
    std::vector<ZipEntry> entries_;
    std::string error_;
};

}  // namespace quarnel::extract
