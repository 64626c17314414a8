#pragma once
// Folder contents and the real location of a path.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileInfo.h"
#include "platform/FileStream.h"
#include "platform/WholeFile.h"

namespace platform {

// One entry of a folder. For a symbolic link, the facts are those of its
// target; a link whose target is missing is listed with the link's own facts.
struct FolderEntry {
    std::string Name;
    bool IsDirectory = false;
    std::int64_t Size = 0;
    FileTime LastWrite;
};

// Every entry of the folder except "." and "..", hidden ones included, in the
// order the file system gives them. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder);

// Whether the entry at `path` is one the system keeps out of sight: its name
// starts with "." (on Windows also when it carries the hidden attribute).
// Linux looks at the name only; Windows looks the entry up.
bool IsHiddenEntry(const std::string& path);

// The absolute path of an existing file or folder with every symbolic link,
// "." and ".." resolved, without a trailing separator (except for the root
// folder itself). Empty when the path cannot be resolved.
std::string RealPath(const std::string& path);

// The facts of `path` (links followed) when it exists and resolves to
// `folder` itself or to something inside it; nullopt otherwise. With `opened`,
// a readable regular file is opened in the same look-up and handed over there,
// so that reading it needs no second look-up (otherwise it stays empty).
std::optional<FileInfo> FindFileInside(const std::string& path, const std::string& folder,
                                       std::unique_ptr<FileStream>* opened = nullptr);

// A regular file as the file system describes it, with what tells one file
// and one version of it from another.
struct PlainFileFacts {
    FileInfo Info;
    std::uint64_t Device = 0, Inode = 0;
    FileTime Changed;  // the last change of its content or its facts
};

// The facts of `path` when it is a regular file that lies below `folder`
// without resolving anything: every folder on the way is a real folder and
// the file itself no symbolic link. It is only looked at, never opened.
// nullopt otherwise, and on hosts that cannot tell a file's identity (Windows).
std::optional<PlainFileFacts> PlainFileBelow(const std::string& path, const std::string& folder);

// Creates the folder `path` and every missing folder above it. True when it
// exists as a folder afterwards.
bool MakeFolders(const std::string& path);

// Removes the file `path` (never a folder). True when no file of that name
// is left.
bool RemoveFile(const std::string& path);

// Sets the last-write time of the file `path` to now. False when it cannot.
bool TouchFile(const std::string& path);

// Creates the file `path` with `content`, never over an existing one. False
// when something of that name exists already or the file cannot be written
// (a file left half written is removed again). With OwnerOnly nobody else can
// open it at any moment of its life.
bool WriteNewFile(const std::string& path, const std::string& content, FileReaders readers = FileReaders::Usual);

}  // namespace platform
