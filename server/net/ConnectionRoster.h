#pragma once
// TConnectionRoster: every open connection of a server, across its loops:
// how many there are in all and from each peer address, and which one goes
// when the server is full. That is the connection whose next request has
// made the least progress (the fewest bytes of its head, an idle one before
// all), the one waiting longest among equals; a connection busy with an
// answer is never chosen. So a peer that trickles heads holds no place
// another needs, and the cap per address keeps one peer from taking them all.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class TConnectionRoster {
public:
    // One connection's place. The connection keeps its standing up to date
    // and gives the place back by destroying it.
    class Place {
    public:
        // `evict` runs once, from any thread, when the place is chosen to
        // make room; it must end the connection soon.
        Place(TConnectionRoster& roster, std::string peer, std::function<void()> evict);
        ~Place();
        Place(const Place&) = delete;
        Place& operator=(const Place&) = delete;

        // Waiting for a request since `sinceMs` (steady), `headBytes` of it
        // received so far. False once the place has been chosen to make room.
        bool SetWaiting(std::int64_t sinceMs, std::size_t headBytes);
        // Busy with an answer: not to be evicted. False once the place has
        // been chosen to make room.
        bool SetAnswering();
        const std::string& Peer() const { return peer_; }

    private:
        friend class TConnectionRoster;
        static constexpr std::uint64_t Answering = ~std::uint64_t{0};
        static constexpr std::uint64_t Evicted = Answering - 1;
        bool Store(std::uint64_t standing);
        TConnectionRoster& roster_;
        std::string peer_;
        std::function<void()> evict_;
        std::atomic<std::uint64_t> standing_{Answering};  // lower goes first
    };

    enum class Admission { Admitted, PeerFull, Full };

    // 0 or less: no cap.
    void SetCaps(int total, int perPeer);
    // Whether a newcomer from `peer` may have a place, after evicting one
    // when the server is full; Admitted comes with its place.
    Admission Admit(const std::string& peer, std::function<void()> evict, std::unique_ptr<Place>& place);
    int Count() const;
    int CountFrom(const std::string& peer) const;

private:
    void Remove(Place& place);
    // The caller holds lock_.
    bool EvictOne();
    int Live() const;

    mutable std::mutex lock_;
    int total_ = 0, perPeer_ = 0;
    std::vector<Place*> places_;
    std::unordered_map<std::string, int> perPeerCount_;
    int evicting_ = 0;  // chosen places not yet given back
};
