// SPDX-License-Identifier: GPL-3.0-or-later
// The work gate: never more inside than its slots, and everyone gets in.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "server/files/WorkGate.h"

namespace {

// Checks a gate of two slots, first with eight threads passing through it repeatedly, then with a
// third caller held back until a slot is freed. A pass takes its slot when constructed and gives
// it back when destroyed, so scopes decide who is inside.
TEST(WorkGate, AtMostItsSlotsInsideAndNobodyLeftWaiting) {
    TWorkGate gate(2);
    std::atomic<int> inside{0}, most{0}, done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 200; ++round) {
                const TWorkGate::Pass pass(gate);
                const int now = ++inside;
                int seen = most.load();
                // Raises the maximum without losing a higher value from another thread: a failed
                // exchange reloads `seen`.
                while (now > seen && !most.compare_exchange_weak(seen, now)) {}
                std::this_thread::yield();
                // Counted down before `pass` is destroyed, so `inside` never exceeds the slots
                // really held.
                --inside;
            }
            ++done;
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(done, 8);
    EXPECT_LE(most, 2);
    EXPECT_GE(most, 1);
    EXPECT_EQ(gate.Inside(), 0);
}

TEST(WorkGate, AThirdWaitsUntilOneLeaves) {
    TWorkGate gate(2);
    auto first = std::make_unique<TWorkGate::Pass>(gate);
    const TWorkGate::Pass second(gate);
    std::atomic<bool> third{false};
    std::thread waiter([&] {
        const TWorkGate::Pass pass(gate);
        third = true;
    });
    // The third cannot be inside while two are.
    EXPECT_EQ(gate.Inside(), 2);
    // Holds whether the waiter is already blocked or has not started yet.
    EXPECT_FALSE(third);
    first.reset();
    waiter.join();
    EXPECT_TRUE(third);
    EXPECT_EQ(gate.Inside(), 1);
}

}  // namespace
