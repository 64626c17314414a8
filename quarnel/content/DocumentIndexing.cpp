// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/DocumentIndexing.h"

#include <utility>

namespace quarnel::content {
namespace {

// Joins the indexer to the extraction worker: each document is read through the worker, and the
// indexer's Cancel option reaches the worker's Cancel.
ContentIndexerOptions IndexerOptions(std::function<bool()> ready, ExtractWorker& worker) {
    ContentIndexerOptions options;
    options.Ready = std::move(ready);
    options.Cancel = [&worker] { worker.Cancel(); };
    return options;
}

}  // namespace

// worker_ is declared before indexer_ and so is constructed first; both callbacks refer to it.
DocumentIndexing::DocumentIndexing(SharedIndex& shared, ContentStore& store, std::function<bool()> ready,
                                   ExtractWorkerOptions worker)
    : worker_(std::move(worker)),
      indexer_(
          shared, store, [this](const std::string& path) { return worker_.Extract(path); },
          IndexerOptions(std::move(ready), worker_)) {}

}  // namespace quarnel::content
