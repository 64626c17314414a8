// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TWorkGate: lets at most a fixed number of threads through at once; the
// others wait in the order they came, on a condition variable, until one
// inside leaves. For work that takes much memory or time each (thumbnails),
// so that a burst of requests queues instead of piling up.

#include <condition_variable>
#include <cstdint>
#include <mutex>

class TWorkGate {
public:
    explicit TWorkGate(int slots) : slots_(slots < 1 ? 1 : slots) {}
    TWorkGate(const TWorkGate&) = delete;
    TWorkGate& operator=(const TWorkGate&) = delete;

    // Being inside the gate, for the life of the object.
    class Pass {
    public:
        explicit Pass(TWorkGate& gate) : gate_(&gate) { gate_->Enter(); }
        ~Pass() { gate_->Leave(); }
        Pass(const Pass&) = delete;
        Pass& operator=(const Pass&) = delete;

    private:
        TWorkGate* gate_;
    };

    // How many are inside now; for tests.
    int Inside();

private:
    void Enter();
    void Leave();

    std::mutex mutex_;
    std::condition_variable changed_;
    const int slots_;
    int inside_ = 0;
    std::uint64_t nextTicket_ = 0;  // the place in the queue of the next to come
    std::uint64_t nextIn_ = 0;      // the ticket whose turn it is
};
