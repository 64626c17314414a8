#pragma once
// Signed file links. A link to a file in an answer carries an expiry and a
// signature over the file's path and that expiry, made with the server key,
// so that a download manager, wget or a link pasted elsewhere fetches that
// one file without the device's cookie, and nothing else: another path, a
// later expiry or a foreign key fails the check.

#include <cstdint>
#include <string>
#include <string_view>

// How long a link stays valid at least; expiries are rounded up to the hour,
// so that the links of one file stay the same for a while.
inline constexpr std::int64_t FileLinkLifetime = 2 * 24 * 3600;

// "&exp=...&sig=..." to append to the download link of `path` (the decoded
// path, as the download handler opens it).
std::string FileLinkSignatureQuery(std::string_view key, std::string_view path, std::int64_t nowUnix);

// Whether `signature` signs `path` until `expiry` (decimal text) and the link
// has not expired.
bool FileLinkSignatureValid(std::string_view key, std::string_view path, std::string_view expiry,
                            std::string_view signature, std::int64_t nowUnix);
