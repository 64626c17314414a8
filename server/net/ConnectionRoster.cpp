/*
 * Admits connections under a cap per peer and a cap in all, and makes room at the latter by
 * evicting the place with the lowest standing. A connection updates its standing through its Place
 * without the lock, so eviction and update settle their race by compare-and-swap on that atomic.
 * The list and the counts change under lock_. An evicted place stays listed until its owner
 * destroys it, and evicting_ keeps it out of the live count meanwhile.
 */
#include "server/net/ConnectionRoster.h"

#include <algorithm>

namespace {

// The standing packs the bytes of the head above the time: fewer bytes
// first, then the earlier time. 40 bits of milliseconds last 34 years.
constexpr int TimeBits = 40;
constexpr std::uint64_t TimeMask = (std::uint64_t{1} << TimeBits) - 1;
// 23 bits, 8388607 bytes at most: a waiting standing stays below 2^63 and so below both Evicted
// and Answering.
constexpr std::uint64_t MaxHeadBytes = (std::uint64_t{1} << (63 - TimeBits)) - 1;

}  // namespace

TConnectionRoster::Place::Place(TConnectionRoster& roster, std::string peer, std::function<void()> evict)
    : roster_(roster), peer_(std::move(peer)), evict_(std::move(evict)) {}

TConnectionRoster::Place::~Place() {
    roster_.Remove(*this);
}

bool TConnectionRoster::Place::SetWaiting(std::int64_t sinceMs, std::size_t headBytes) {
    // A longer head is capped, or its bits would be shifted out and it would rank as a short one.
    // 5 bytes since time 1000 give 5 * 2^40 + 1000, above every standing with 4 bytes.
    const std::uint64_t bytes = std::min<std::uint64_t>(headBytes, MaxHeadBytes);
    return Store((bytes << TimeBits) | (static_cast<std::uint64_t>(sinceMs) & TimeMask));
}

bool TConnectionRoster::Place::SetAnswering() {
    return Store(Answering);
}

bool TConnectionRoster::Place::Store(std::uint64_t standing) {
    std::uint64_t current = standing_.load();
    do {
        // Evicted is final. A failed exchange reloads `current`, so an eviction that slips in
        // between is seen here and not overwritten.
        if (current == Evicted) return false;
    } while (!standing_.compare_exchange_weak(current, standing));
    return true;
}

void TConnectionRoster::SetCaps(int total, int perPeer) {
    std::lock_guard<std::mutex> guard(lock_);
    total_ = total;
    perPeer_ = perPeer;
}

TConnectionRoster::Admission TConnectionRoster::Admit(const std::string& peer, std::function<void()> evict,
                                                      std::unique_ptr<Place>& place) {
    std::function<void()> evictNow;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Creates a count of 0 for a new peer; a refusal must erase it again, or refused addresses
        // would pile up in the map.
        int& fromPeer = perPeerCount_[peer];
        if (perPeer_ > 0 && fromPeer >= perPeer_) {
            if (fromPeer == 0) perPeerCount_.erase(peer);
            return Admission::PeerFull;
        }
        // Comes after the peer's own cap, so a peer already at its cap cannot cost another
        // connection its place.
        if (total_ > 0 && Live() >= total_ && !EvictOne()) {
            if (fromPeer == 0) perPeerCount_.erase(peer);
            return Admission::Full;
        }
        ++fromPeer;
        // `place` must not hold a place of this roster already: replacing it would run Remove,
        // which takes lock_ again.
        place = std::make_unique<Place>(*this, peer, std::move(evict));
        places_.push_back(place.get());
    }
    return Admission::Admitted;
}

bool TConnectionRoster::EvictOne() {
    for (;;) {
        Place* chosen = nullptr;
        // With the strict comparison below, starting at Evicted leaves out evicted places, which
        // are equal, and answering ones, which are higher.
        std::uint64_t lowest = Place::Evicted;
        for (Place* candidate : places_) {
            const std::uint64_t standing = candidate->standing_.load();
            if (standing < lowest) {
                lowest = standing;
                chosen = candidate;
            }
        }
        if (!chosen) return false;
        // One that has moved on meanwhile stays; the next is asked.
        std::uint64_t expected = lowest;
        if (!chosen->standing_.compare_exchange_strong(expected, Place::Evicted)) continue;
        ++evicting_;
        // Runs under lock_, so the callback must not call the roster or destroy a Place itself.
        // The lock also keeps this Place alive for the call, as its destructor waits in Remove.
        chosen->evict_();
        return true;
    }
}

int TConnectionRoster::Live() const {
    // With 10 places of which 1 is evicted this gives 9, so a newcomer gets in before the evicted
    // connection has gone.
    return static_cast<int>(places_.size()) - evicting_;
}

void TConnectionRoster::Remove(Place& place) {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = std::find(places_.begin(), places_.end(), &place);
    if (it == places_.end()) return;
    *it = places_.back();
    // The last entry has taken the freed slot; order does not matter, as EvictOne looks at the
    // whole list.
    places_.pop_back();
    if (place.standing_.load() == Place::Evicted) --evicting_;
    auto count = perPeerCount_.find(place.peer_);
    if (count != perPeerCount_.end() && --count->second <= 0) perPeerCount_.erase(count);
}

int TConnectionRoster::Count() const {
    std::lock_guard<std::mutex> guard(lock_);
    return static_cast<int>(places_.size());
}

int TConnectionRoster::CountFrom(const std::string& peer) const {
    std::lock_guard<std::mutex> guard(lock_);
    auto it = perPeerCount_.find(peer);
    return it == perPeerCount_.end() ? 0 : it->second;
}
