// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TCheckRound: a stretch of work on one thread in which what was looked up
// about a file once may be taken as still true: an event loop's round. The
// requests a round reads were sent before it began (the loop woke for their
// bytes), or are still arriving and so race any change anyway; a change
// their sender made before sending has happened before anything in the
// round looks. Outside a round (other threads, tools, tests) Current() is 0
// and nothing is taken as known.
//
// Facts whose folders are watched (TChangeWatch) stay true in later rounds
// too, until a change in a watched folder is told, and for at most
// StillTrueMs: a write the watch cannot see (through another hard link, or
// on another machine's disk) counts within that time.

#include <cstdint>
#include <string>

// When facts about a file were looked up.
struct TCheckStamp {
    std::uint64_t Round = 0;    // the round that looked; 0: none
    std::uint64_t Changes = 0;  // TChangeWatch's count then, when the folders were watched; 0: not watched
    std::int64_t AtMs = 0;      // steady clock
};

class TCheckRound {
public:
    static constexpr std::int64_t StillTrueMs = 1000;

    // Opens a round on this thread; rounds do not nest.
    TCheckRound();
    ~TCheckRound();
    TCheckRound(const TCheckRound&) = delete;
    TCheckRound& operator=(const TCheckRound&) = delete;

    // The number of this thread's open round, unique in the process; 0 when
    // none is open.
    static std::uint64_t Current();
    // Taken just before facts about `path` are looked up: within a round the
    // folders from `root` down to it are watched first (TChangeWatch), so
    // that the facts may stay true in later rounds.
    static TCheckStamp Stamp(const std::string& root, const std::string& path);
    // Whether facts looked up at `stamp` may be taken as true now.
    static bool StillTrue(const TCheckStamp& stamp);
};
