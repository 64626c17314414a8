#pragma once
// How the host writes file names: the folder separators, whether letter case
// counts, and the suffix of a program file.

#include <string_view>

namespace platform {

#if defined(_WIN32)
inline constexpr std::string_view PathSeparators = "\\/";
inline constexpr bool FileNamesIgnoreCase = true;
inline constexpr std::string_view ExecutableSuffix = ".exe";
#else
// "\" is an ordinary byte of a Linux file name.
inline constexpr std::string_view PathSeparators = "/";
inline constexpr bool FileNamesIgnoreCase = false;
inline constexpr std::string_view ExecutableSuffix = "";
#endif

}  // namespace platform
