#pragma once
// The entries of one folder as a tree walk needs them: names, whether each is
// a folder, sizes and last-write times, without following links, plus the folder's identity so that a
// walk can tell a folder it reaches a second time (through a bind mount or a
// junction).

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// Which folder a path leads to: the device (volume) and the file's number on it.
struct FolderIdentity {
    std::uint64_t Device = 0;
    std::uint64_t Object = 0;
    bool operator==(const FolderIdentity&) const = default;
};

struct FolderIdentityHash {
    std::size_t operator()(const FolderIdentity& id) const { return id.Object * 1000003u ^ id.Device; }
};

struct WalkEntry {
    std::string Name;
    bool IsFolder = false;      // a link (or junction) to a folder is no folder here
    std::int64_t Size = 0;      // 0 for a folder
    std::int64_t Modified = 0;  // last write, seconds since 1970 UTC
};

// Lists `folder` (without "." and ".."), in no particular order, and tells its
// identity. With followLink false a folder that is itself a link is not
// listed. Sizes and times are read when `facts` says so (on Linux they cost a
// system call per entry; Windows lists them anyway). False when the folder
// cannot be listed.
bool ReadFolder(const std::string& folder, bool followLink, FolderIdentity& identity, std::vector<WalkEntry>& entries,
                bool facts = true);

}  // namespace platform
