#pragma once
// TAcceptBackoff: how long the listener waits before it accepts again after
// an accept failed for want of descriptors. The refused connection stays in
// the queue, so trying again at once would fail at once and spin a core;
// waiting doubles from FirstDelayMs up to LongestDelayMs and starts over
// after the next accept that works. The failures from the first to that
// success are one episode, which the listener reports once.

class TAcceptBackoff {
public:
    static constexpr int FirstDelayMs = 10;
    static constexpr int LongestDelayMs = 1000;

    // True from the first failure until Reset.
    bool InEpisode() const { return delayMs_ != 0; }
    // The wait after one more failure.
    int NextDelayMs();
    // An accept worked: the next failure starts a new episode.
    void Reset() { delayMs_ = 0; }

private:
    int delayMs_ = 0;
};
