#pragma once
// A line typed on the console without showing it, such as a password.

#include <optional>
#include <string>

namespace platform {

// Reads one line from standard input. While standard input is a terminal its
// echo is off, and back on when the line is read, also when the process is
// ended by Ctrl+C. Input that is no terminal (a pipe, a file) is read as it
// is. The line break is not part of the text; nullopt at the end of the input
// before any character, or when it cannot be read.
std::optional<std::string> ReadHiddenLine();

}  // namespace platform
