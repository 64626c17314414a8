#include "server/net/MimeTypes.h"

#include "platform/PathRules.h"
#include "server/net/TextHelpers.h"

namespace {

struct MimeEntry {
    const char* extension;
    const char* type;
};
// Fixed at compile time, so it is complete before the first lookup. Text the
// server's own pages are written in is UTF-8; HTML and XML name their own
// encoding inside, so a file from disk in another code page still reads right.
constexpr MimeEntry MimeTable[] = {
    {".htm", "text/html"},
    {".html", "text/html"},
    {".xhtml", "application/xhtml+xml"},
    {".xml", "text/xml"},
    {".txt", "text/plain; charset=utf-8"},
    {".md", "text/markdown; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".json", "application/json"},
    {".svg", "image/svg+xml"},
    {".ico", "image/x-icon"},
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".avif", "image/avif"},
    {".bmp", "image/bmp"},
    {".pdf", "application/pdf"},
    {".mp3", "audio/mpeg"},
    {".m4a", "audio/mp4"},
    {".ogg", "audio/ogg"},
    {".oga", "audio/ogg"},
    {".opus", "audio/ogg"},
    {".wav", "audio/wav"},
    {".flac", "audio/flac"},
    {".mp4", "video/mp4"},
    {".m4v", "video/mp4"},
    {".webm", "video/webm"},
    {".ogv", "video/ogg"},
    {".mov", "video/quicktime"},
    {".mkv", "video/x-matroska"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
    {".zip", "application/zip"},
};

}  // namespace

std::string MimeTypeOf(std::string_view fileName) {
    // The extension starts at the last dot of the last path component.
    const std::size_t slash = fileName.find_last_of(platform::PathSeparators);
    const std::size_t dot = fileName.rfind('.');
    if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
        const std::string_view ext = fileName.substr(dot);
        for (const auto& entry : MimeTable)
            if (SameText(ext, entry.extension)) return entry.type;
    }
    // Bytes of no known kind: a browser neither renders nor runs them.
    return UnknownMimeType;
}
