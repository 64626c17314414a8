/*
 * Checks that successive delays double from 10 ms, stop at 1000 because 1280 would exceed the
 * limit, and begin at 10 again once Reset has ended the episode.
 */
#include "server/net/AcceptBackoff.h"

#include <gtest/gtest.h>

#include <vector>

TEST(AcceptBackoff, DoublesToTheLongestAndStartsOverAfterASuccess) {
    TAcceptBackoff backoff;
    EXPECT_FALSE(backoff.InEpisode());
    std::vector<int> delays;
    for (int i = 0; i < 9; ++i) delays.push_back(backoff.NextDelayMs());
    EXPECT_EQ(delays, (std::vector<int>{10, 20, 40, 80, 160, 320, 640, 1000, 1000}));
    EXPECT_TRUE(backoff.InEpisode());

    backoff.Reset();
    EXPECT_FALSE(backoff.InEpisode());
    EXPECT_EQ(backoff.NextDelayMs(), TAcceptBackoff::FirstDelayMs);
}
