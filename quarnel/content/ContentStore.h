// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the indexer of document words needs from the store of those words:
// which documents it holds and at which size and time they were read, and
// the means to add, replace and drop them. The store on disk implements it;
// tests of the indexer use one in memory.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

namespace quarnel::content {

// A document's size and last-write time when its text was read: the text is
// read again when either differs from the name index's.
struct ContentStamp {
    std::uint64_t size = 0;
    std::int64_t modified = 0;  // the name index's last-write time
    bool operator==(const ContentStamp&) const = default;
};

class ContentStore {
public:
    virtual ~ContentStore() = default;

    // The documents held, failed ones included, by index path: those at or
    // below `place` (an index path), or all of them when it is empty.
    virtual std::unordered_map<std::string, ContentStamp> Stamps(std::string_view place = {}) = 0;
    // Adds or replaces a document's text.
    virtual void Put(std::string_view path, const ContentStamp& stamp, std::string_view text) = 0;
    // Records a document that could not be read, and why; it is not read
    // again until its stamp changes.
    virtual void PutFailure(std::string_view path, const ContentStamp& stamp, std::string_view reason) = 0;
    virtual void Remove(std::string_view path) = 0;
    // Ends a batch of changes: what was put or removed since the last one is
    // kept (one transaction per batch) and seen by searches.
    virtual void Commit() = 0;
};

}  // namespace quarnel::content
