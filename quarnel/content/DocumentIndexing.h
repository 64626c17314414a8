// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// How quarnel indexes the words of documents: a ContentIndexer that reads
// every document through an ExtractWorker (the extraction process), and
// abandons the document under way when it stops. The owner keeps the name
// index and the store alive for as long as this.

#include <functional>

#include "quarnel/content/ContentIndexer.h"
#include "quarnel/content/ExtractWorker.h"

namespace quarnel::content {

class DocumentIndexing {
public:
    // ready: the name index has its sizes and times (IndexWatcher::FactsReady).
    DocumentIndexing(SharedIndex& shared, ContentStore& store, std::function<bool()> ready,
                     ExtractWorkerOptions worker = {});

    void Start() { indexer_.Start(); }
    void Stop() { indexer_.Stop(); }
    std::size_t Extracted() const { return indexer_.Extracted(); }

private:
    ExtractWorker worker_;  // destroyed after the indexer that uses it
    ContentIndexer indexer_;
};

}  // namespace quarnel::content
