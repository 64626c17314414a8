#pragma once
// Tells of changes to the entries of watched folders.
//
// Linux watches every folder by itself (inotify) and reports each entry that
// is created, deleted, renamed or written to (or has its time set). Windows watches a whole tree with one
// handle and reports only that something below it changed (Kind::Changed),
// after which the caller lists the tree again; a folder inside a watched tree
// needs no handle of its own.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

struct FolderChange {
    enum class Kind {
        Created,
        Deleted,
        MovedFrom,   // the first half of a rename: MovedTo with the same Cookie follows
        MovedTo,     // the second half, or an entry moved in from elsewhere
        WatchEnded,  // the watched folder is gone
        Overflow,    // changes were lost: everything must be looked at again
        Changed,     // something below the watch changed, but not what
        Modified,    // an entry's contents or times changed
    };
    Kind What = Kind::Changed;
    int Watch = -1;    // the folder the entry lives in, as Add() numbered it
    std::string Name;  // the entry's name (empty for WatchEnded, Overflow and Changed)
    bool IsFolder = false;
    std::uint32_t Cookie = 0;
};

class FolderWatch {
public:
    FolderWatch();
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Empty when the watch works; otherwise why it cannot.
    const std::string& Error() const { return error_; }
    // Watches `folder` without following a link; its number, or -1 when it
    // cannot be watched. On Linux the same folder watched twice gets the same
    // number, which tells a folder reached twice.
    int Add(const std::string& folder);
    // True when the last failed Add ran into the system's limit of watches.
    bool AtLimit() const { return atLimit_; }
    void Remove(int watch);
    // Waits until changes arrive and appends them, or until Wake(). False
    // when woken (or when the watch does not work).
    bool Wait(std::vector<FolderChange>& changes);
    // Ends a Wait() at once, now or when it starts; from any thread.
    void Wake();
    // Takes over the watches of `fresh` in place of its own, so that a caller
    // can build a complete new set beside the running one. A Wake() stays
    // valid across the swap.
    void TakeWatchesOf(FolderWatch& fresh);

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string error_;
    bool atLimit_ = false;
};

}  // namespace platform
