#pragma once
// INI profile strings: one value of one key in one section of a text file, with
// the rules of the Windows profile functions.
//
// Reading
// - Section and key names match without regard to ASCII letter case; blanks
//   around them (in the file and in the request) do not count.
// - A key line is "key=value" under a "[section]" header; blanks around the
//   value do not count, and one pair of enclosing single or double quotes is
//   removed. The value ends at its first NUL byte and is cut to its first
//   MaxProfileValue bytes.
// - The first occurrence of a key counts. A section that appears twice is one
//   section whose lines are read in file order.
// - Lines that are neither section headers nor key lines (no "=", comments
//   starting with ";" or "#", a "[" without "]") are ignored.
// - LF and CR LF line endings are both accepted; a UTF-8 byte order mark at the
//   start of the file is skipped.
// - A missing, unreadable or over-large file, a directory or any other path
//   that is not a regular file gives the default, which goes through the same
//   trailing-blank removal and cut as a value.
// - A relative path is taken relative to the working directory.
//
// Writing
// - The file is replaced atomically: the new content goes to a temporary file
//   in the same folder, which is then renamed over the old one. A reader thus
//   sees either the old or the new file, never a half-written one.
// - Every line other than the written key's stays byte for byte. The written
//   key line keeps its own text up to and including the "=" and the blanks
//   after it, and its line ending. A missing key is added after the last key
//   line of the section (or right after its header); a missing section is added
//   at the end of the file; a missing file is created (its folder is not).
// - New lines use the line ending of the file's first line (LF for a new file).
// - A write that cannot keep the file intact (unreadable or over-large file,
//   not a regular file) fails and leaves the file untouched. Names and values
//   that would change the file's structure (a line break in any of them, "]"
//   in the section, "=" in the key, an empty key) are refused.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Longest value a read returns, in bytes (the profile functions' 2048-byte
// buffer less the terminating NUL).
constexpr std::size_t MaxProfileValue = 2047;

// Files larger than this are not treated as profiles (read: default; write:
// failure), so a wrong path cannot make a read allocate without bound.
constexpr std::size_t MaxProfileFileSize = 32 * 1024 * 1024;

std::string ReadProfileString(const std::string& path, std::string_view section, std::string_view key,
                              std::string_view defaultValue);

// True when the file now holds the value.
bool WriteProfileString(const std::string& path, std::string_view section, std::string_view key,
                        std::string_view value);

// The same rules over a profile's text in memory: the value a read gives, and
// the text a write leaves (nullopt for names and values a write refuses).
std::string ProfileValue(std::string_view content, std::string_view section, std::string_view key,
                         std::string_view defaultValue);
std::optional<std::string> ProfileWithValue(std::string_view content, std::string_view section, std::string_view key,
                                            std::string_view value);

}  // namespace platform
