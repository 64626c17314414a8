#pragma once
// TCheckRound: a stretch of work on one thread in which what was looked up
// about a file once may be taken as still true: an event loop's round. The
// requests a round reads were sent before it began (the loop woke for their
// bytes), or are still arriving and so race any change anyway; a change
// their sender made before sending has happened before anything in the
// round looks. Outside a round (other threads, tools, tests) Current() is 0
// and nothing is taken as known.

#include <cstdint>

class TCheckRound {
public:
    // Opens a round on this thread; rounds do not nest.
    TCheckRound();
    ~TCheckRound();
    TCheckRound(const TCheckRound&) = delete;
    TCheckRound& operator=(const TCheckRound&) = delete;

    // The number of this thread's open round, unique in the process; 0 when
    // none is open.
    static std::uint64_t Current();
};
