#pragma once
// The Content-Type of a served file, told by its extension.

#include <string>
#include <string_view>

// The type of a file of unknown kind.
inline constexpr const char* UnknownMimeType = "application/octet-stream";
// The Content-Type of a file by its extension (ASCII case ignored; the last
// component of a path with the host's separators counts), UnknownMimeType
// when the extension is not a common one.
std::string MimeTypeOf(std::string_view fileName);
