#pragma once
// The entries of one folder as a tree walk needs them: names and whether each
// is a folder, without following links, plus the folder's identity so that a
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
    bool IsFolder = false;  // a link (or junction) to a folder is no folder here
};

// Lists `folder` (without "." and ".."), in no particular order, and tells its
// identity. With followLink false a folder that is itself a link is not
// listed. False when the folder cannot be listed.
bool ReadFolder(const std::string& folder, bool followLink, FolderIdentity& identity, std::vector<WalkEntry>& entries);

}  // namespace platform
