// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Keeps the store of document words in step with the name index, on a
// background thread of its own. The documents are the files of the name
// index whose extension an extractor knows, below the roots, outside hidden
// folders (a name starting with ".") and the places where secrets are kept.
// A round compares their sizes and times with the store's stamps: vanished
// documents are removed, new and changed ones extracted and put (a failure
// is put too, so that the document waits for its next change), committed in
// batches. The name index's lock is held only to copy the list of documents,
// never while extracting, so that a search never waits for the indexer.
//
// The indexer sleeps until the name index's generation moves, waits a moment
// for more changes to settle, and runs a round over the places that changed
// (SharedIndex::TakePlaces), so that a saved file costs a look at itself, not
// at every document; the first round, and one after a rescan or a failure of
// the store, looks at everything. Stop is prompt: checked between documents, and the document
// under way is abandoned through the options' Cancel.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "quarnel/PathIndex.h"
#include "quarnel/content/ContentStore.h"
#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::content {

// Extracts the document at a host path (ExtractWorker::Extract).
using ExtractFunction = std::function<extract::ExtractResult(const std::string& hostPath)>;

struct ContentIndexerOptions {
    // A batch ends after this many documents or this much time, whichever
    // comes first.
    std::size_t BatchDocuments = 64;
    std::chrono::milliseconds BatchTime{1000};
    // How long after a change of the name index a round begins.
    std::chrono::milliseconds Settle{1000};
    // Whether the name index has the sizes and times of its entries yet
    // (IndexWatcher::FactsReady); no round runs before, since a round over
    // an index still being built would take the documents not yet listed
    // for vanished ones. Empty: always (an index complete before Start).
    std::function<bool()> Ready;
    // Called by Stop from its thread to abandon the extraction under way
    // (ExtractWorker::Cancel). Empty: the document is finished first.
    std::function<void()> Cancel;
    // Told when the store fails (a full disk, a lost file); the round ends
    // and the next change of the name index starts another.
    std::function<void(const std::string& text)> Warn;
};

class ContentIndexer {
public:
    ContentIndexer(SharedIndex& shared, ContentStore& store, ExtractFunction extract,
                   ContentIndexerOptions options = {});
    ~ContentIndexer();
    ContentIndexer(const ContentIndexer&) = delete;
    ContentIndexer& operator=(const ContentIndexer&) = delete;

    void Start();
    void Stop();

    // Documents read (put or failed) since the start.
    std::size_t Extracted() const { return extracted_.load(); }

private:
    struct Document {
        std::string Path;  // index path
        ContentStamp Stamp;
    };

    void Run();
    // Waits for the name index's generation to move on from `seen` (which
    // it then holds), then for the settle time; false on stop.
    bool AwaitChange(std::uint64_t& seen);
    // Waits until `until`; false on stop.
    bool WaitUntil(std::chrono::steady_clock::time_point until);
    // False when the store failed (told through Warn).
    bool RunRoundOrWarn(const ChangedPlaces& changed);
    void RunRound(const ChangedPlaces& changed);
    // The documents at a place of the name index (all when it is empty).
    std::vector<Document> ListDocuments(const std::string& place);
    void RemoveVanished(const std::unordered_map<std::string, ContentStamp>& vanished);
    void ReadDocuments(const std::vector<Document>& documents);
    void EndBatch();

    SharedIndex& shared_;
    ContentStore& store_;
    ExtractFunction extract_;
    ContentIndexerOptions options_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::mutex stopMutex_;
    std::condition_variable stopped_;
    std::atomic<std::size_t> extracted_{0};
    // The batch under way.
    std::size_t batchCount_ = 0;
    std::chrono::steady_clock::time_point batchStart_;
};

}  // namespace quarnel::content
