// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support: zip archives made in memory, each part stored or deflated,
// and the office documents built from them.

#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace extracttest {

// Builds zip archives in memory for the extraction tests. MakeZip turns a list of these parts into
// local headers with data, then the central directory and the end record, using PutLe for the
// numbers and RawDeflate for parts marked Deflate. MakeDocx wraps body markup into the two parts
// of a small Word document. The parts keep the order given, which tests of sorting depend on.
struct ZipFile {
    std::string Name;
    std::string Data;
    bool Deflate = false;
};

// Appends the low byte first, as zip wants: 0x04034b50 with width 4 gives 50 4B 03 04. The width
// must not exceed 4, because a shift by 32 bits is undefined.
inline void PutLe(std::string& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

inline std::string RawDeflate(std::string_view data) {
    z_stream stream{};
    // Negative window bits give a bare deflate stream without the zlib header and checksum, which
    // is the form a zip part holds.
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    // With room for deflateBound bytes a single deflate call with Z_FINISH can complete the
    // stream; the surplus is trimmed by total_out afterwards.
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

inline std::string MakeZip(const std::vector<ZipFile>& files) {
    std::string archive, directory;
    for (const ZipFile& file : files) {
        const std::string body = file.Deflate ? RawDeflate(file.Data) : file.Data;
        // Zip checksums cover the uncompressed data, so this reads file.Data and not body.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(file.Data.data()), static_cast<uInt>(file.Data.size())));
        // Taken before the local header is appended, since the directory entry must point at that
        // header.
        const auto offset = static_cast<std::uint32_t>(archive.size());
        // Both headers share most fields in the same order. The central one has an extra version
        // field after the signature and more fields before the name, so its compressed size sits
        // at byte 20 instead of 18.
        auto header = [&](std::string& out, bool central) {
            PutLe(out, central ? 0x02014b50 : 0x04034b50, 4);
            if (central) PutLe(out, 20, 2);
            PutLe(out, 20, 2);
            PutLe(out, 0, 2);
            PutLe(out, file.Deflate ? 8 : 0, 2);
            PutLe(out, 0, 4);  // time and date
            PutLe(out, crc, 4);
            PutLe(out, static_cast<std::uint32_t>(body.size()), 4);
            PutLe(out, static_cast<std::uint32_t>(file.Data.size()), 4);
            PutLe(out, static_cast<std::uint32_t>(file.Name.size()), 2);
            PutLe(out, 0, 2);
            if (central) {
                PutLe(out, 0, 2);  // comment
                PutLe(out, 0, 4);  // disk, internal attributes
                PutLe(out, 0, 4);  // external attributes
                PutLe(out, offset, 4);
            }
            out += file.Name;
        };
        header(archive, false);
        archive += body;
        header(directory, true);
    }
    // Has to be read before the directory is appended, because the end record stores where the
    // directory begins.
    const auto directoryAt = static_cast<std::uint32_t>(archive.size());
    archive += directory;
    PutLe(archive, 0x06054b50, 4);
    PutLe(archive, 0, 4);
    PutLe(archive, static_cast<std::uint32_t>(files.size()), 2);
    PutLe(archive, static_cast<std::uint32_t>(files.size()), 2);
    PutLe(archive, static_cast<std::uint32_t>(directory.size()), 4);
    PutLe(archive, directoryAt, 4);
    PutLe(archive, 0, 2);
    return archive;
}

// A .docx whose body is the given w:body content.
inline std::string MakeDocx(std::string_view body, bool deflate = true) {
    return MakeZip({{"[Content_Types].xml", "<Types/>", false},
                    {"word/document.xml",
                     "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
                     "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
                         std::string(body) + "</w:body></w:document>",
                     deflate}});
}

}  // namespace extracttest
