// The Content-Type of a served file by its extension.

#include "server/net/MimeTypes.h"

#include <gtest/gtest.h>

namespace {

// Looks up the content type for file names and paths and compares it with a fixed table. The text
// after the last dot of the last path part decides, in upper or lower case; whatever has no known
// extension there gets application/octet-stream. The second test repeats this for paths separated
// by backslashes.
TEST(MimeTypeOf, Table) {
    // Only the last extension counts, so "archive.tar.gz" is looked up as gz, which is not known.
    // "a.html." ends in an empty extension, and "a.htmlx" shows that a known extension must match
    // whole, not just as a prefix.
    const std::pair<const char*, const char*> cases[] = {
        {"INDEX.HTML", "text/html"},
        {"/x/a.htm", "text/html"},
        {"a.xhtml", "application/xhtml+xml"},
        {"a.xml", "text/xml"},
        {"a.txt", "text/plain; charset=utf-8"},
        {"notes.MD", "text/markdown; charset=utf-8"},
        {"t.csv", "text/csv; charset=utf-8"},
        {"a.css", "text/css; charset=utf-8"},
        {"a.js", "text/javascript; charset=utf-8"},
        {"a.mjs", "text/javascript; charset=utf-8"},
        {"a.json", "application/json"},
        {"i.svg", "image/svg+xml"},
        {"favicon.ico", "image/x-icon"},
        {"p.png", "image/png"},
        {"p.JPG", "image/jpeg"},
        {"p.jpeg", "image/jpeg"},
        {"p.gif", "image/gif"},
        {"p.webp", "image/webp"},
        {"p.avif", "image/avif"},
        {"p.bmp", "image/bmp"},
        {"d.pdf", "application/pdf"},
        {"s.mp3", "audio/mpeg"},
        {"s.m4a", "audio/mp4"},
        {"s.ogg", "audio/ogg"},
        {"s.oga", "audio/ogg"},
        {"s.opus", "audio/ogg"},
        {"s.wav", "audio/wav"},
        {"s.flac", "audio/flac"},
        {"v.mp4", "video/mp4"},
        {"v.m4v", "video/mp4"},
        {"v.WebM", "video/webm"},
        {"v.ogv", "video/ogg"},
        {"v.mov", "video/quicktime"},
        {"v.mkv", "video/x-matroska"},
        {"f.woff", "font/woff"},
        {"f.woff2", "font/woff2"},
        {"f.ttf", "font/ttf"},
        {"f.otf", "font/otf"},
        {"a.zip", "application/zip"},
        // Unknown, no extension, or a dot that belongs to a folder.
        {"a.exe", "application/octet-stream"},
        {"README", "application/octet-stream"},
        {"archive.tar.gz", "application/octet-stream"},
        {".", "application/octet-stream"},
        {"a.html.", "application/octet-stream"},
        {"a.htmlx", "application/octet-stream"},
        {"dir.html/README", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    // The name is printed on failure, since the loop itself does not show which row was wrong.
    for (const auto& [name, type] : cases) EXPECT_EQ(MimeTypeOf(name), type) << name;
}

// "\" ends a folder on Windows and is a name byte on Linux: the same types.
TEST(MimeTypeOf, PathsWithBackslashes) {
    // The only dot comes before the last backslash, so README has no extension.
    EXPECT_EQ(MimeTypeOf("C:\\x.html\\README"), "application/octet-stream");
    EXPECT_EQ(MimeTypeOf("C:\\x\\a.PDF"), "application/pdf");
}

}  // namespace
