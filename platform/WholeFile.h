#pragma once
// Whole small files: read in one go, replaced atomically.

#include <cstddef>
#include <string>

namespace platform {

// Who may read a file written here: as the folder and the user's settings
// make it, or its owner alone (mode 0600 on Linux; an access list that names
// only the owner on Windows), for files that hold secrets.
enum class FileReaders { Usual, OwnerOnly };

enum class WholeFileRead { Ok, Missing, Unusable };

// Reads a whole regular file of at most maxSize bytes into `content`. Missing:
// the path does not exist. Unusable: it exists but is not a regular file,
// cannot be read, or is larger. `content` is empty unless the result is Ok.
// Opening never waits (a FIFO is refused, not waited on).
WholeFileRead ReadWholeFile(const std::string& path, std::size_t maxSize, std::string& content);

// Replaces the file with `content` through a new file in the same folder that
// is then renamed over it, so that a reader sees either the old or the new
// file. A symbolic link stays a link and its target is replaced; an existing
// file keeps its permissions (and, where the host lets us, its owner). A
// missing file is created, its folder is not. False when the file is unchanged.
// With OwnerOnly the new file is its owner's alone from its creation on,
// whatever the old one allowed.
bool ReplaceWholeFile(const std::string& path, const std::string& content, FileReaders readers = FileReaders::Usual);

}  // namespace platform
