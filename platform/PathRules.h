#pragma once
// How the host writes file names: the folder separators, whether letter case
// counts, the suffix of a program file, and which names it opens as written.

#include <cstddef>
#include <string_view>
#include <vector>

namespace platform {

#if defined(_WIN32)
inline constexpr std::string_view PathSeparators = "\\/";
inline constexpr char PreferredSeparator = '\\';
inline constexpr bool HasDriveLetters = true;
inline constexpr bool FileNamesIgnoreCase = true;
inline constexpr std::string_view ExecutableSuffix = ".exe";
#else
// "\" is an ordinary byte of a Linux file name.
inline constexpr std::string_view PathSeparators = "/";
inline constexpr char PreferredSeparator = '/';
inline constexpr bool HasDriveLetters = false;
inline constexpr bool FileNamesIgnoreCase = false;
inline constexpr std::string_view ExecutableSuffix = "";
#endif

// Whether `name`, one segment of a path that a client sent, names exactly the
// entry of that name in its folder: not empty, no separator, and on Windows
// none of what the system reads differently: a drive or stream (":"), a
// trailing dot or blank (stripped when the file is opened), a device name
// ("CON", "nul.txt", "COM1") or a wildcard.
bool IsLiteralFileName(std::string_view name);

// Whether `path` names one place whatever the current folder: it starts at
// the root ("/"), and on Windows at a drive's root ("C:\") or a network
// share ("\\server\share").
bool IsAbsolutePath(std::string_view path);

// Whether `path` is `folder` itself or lies below it, comparing names as the
// file system does (without regard to ASCII case on Windows). Both are taken
// as written: nothing is resolved, and a trailing separator of `folder`
// counts for nothing.
bool PathIsAtOrBelow(std::string_view path, std::string_view folder);

// The names of a path between its separators (a Windows drive "C:" is one).
std::vector<std::string_view> PathNames(std::string_view path);

// Whether names[last] ends a place where secrets are kept below a user's
// folders: keys, password stores, keyrings, the browsers' profiles (cookies,
// saved passwords). A place of several names (".local/share/keyrings")
// matches when its names lie in a row ending at names[last]; names compare as
// the file system does.
bool SecretStoreEndsAt(const std::vector<std::string_view>& names, std::size_t last);

}  // namespace platform
