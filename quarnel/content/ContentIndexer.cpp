// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ContentIndexer.h"

#include <shared_mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/PathRules.h"
#include "quarnel/IndexPath.h"
#include "quarnel/extract/Extract.h"

namespace quarnel::content {
namespace {

using Clock = std::chrono::steady_clock;
using NodeId = PathIndex::NodeId;

// A waiter for a change wakes this often even when none comes; a stop wakes
// it at once.
constexpr std::chrono::hours LongWait{1};

bool IsDocumentName(std::string_view name) {
    return !extract::LowerExtension(name).empty() && extract::DetectKind({}, name) != extract::DocumentKind::Unknown;
}

bool IsLeftOut(std::string_view name, const std::vector<std::string_view>& names) {
    return name.empty() || name.front() == '.' || platform::SecretStoreEndsAt(names, names.size() - 1);
}

ContentStamp StampOf(const EntryFacts& facts) {
    return {static_cast<std::uint64_t>(facts.Size < 0 ? 0 : facts.Size), facts.Modified};
}

// The documents below `folder`, whose index path is `path`; `names` holds
// the names from below the root to `folder`.
void CollectDocuments(const PathIndex& index, NodeId folder, std::string& path, std::vector<std::string_view>& names,
                      std::vector<std::pair<std::string, ContentStamp>>& out) {
    for (NodeId child : index.Children(folder)) {
        const std::string_view name = index.Name(child);
        names.push_back(name);
        const std::size_t mark = path.size();
        if (path.empty() || path.back() != '/') path += '/';
        path += name;
        if (!IsLeftOut(name, names)) {
            if (index.IsFolder(child))
                CollectDocuments(index, child, path, names, out);
            else if (IsDocumentName(name))
                out.emplace_back(path, StampOf(index.FactsOf(child)));
        }
        path.resize(mark);
        names.pop_back();
    }
}

}  // namespace

ContentIndexer::ContentIndexer(SharedIndex& shared, ContentStore& store, ExtractFunction extract,
                               ContentIndexerOptions options)
    : shared_(shared), store_(store), extract_(std::move(extract)), options_(std::move(options)) {}

ContentIndexer::~ContentIndexer() {
    Stop();
}

void ContentIndexer::Start() {
    if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
}

void ContentIndexer::Stop() {
    if (!thread_.joinable()) return;
    stop_ = true;
    { std::lock_guard<std::mutex> guard(stopMutex_); }
    stopped_.notify_all();
    shared_.WakeWaiters();
    if (options_.Cancel) options_.Cancel();
    thread_.join();
}

void ContentIndexer::Run() {
    std::uint64_t seen = shared_.Generation();
    bool pending = true;  // the first round indexes everything
    while (!stop_) {
        if (pending && (!options_.Ready || options_.Ready())) {
            seen = shared_.Generation();
            RunRound();
            pending = false;
            continue;
        }
        if (!AwaitChange(seen)) return;
        pending = true;
    }
}

bool ContentIndexer::AwaitChange(std::uint64_t& seen) {
    const std::uint64_t before = seen;
    while (seen == before && !stop_)
        seen = shared_.WaitForChange(before, Clock::now() + LongWait, [this] { return stop_.load(); });
    return WaitUntil(Clock::now() + options_.Settle);
}

bool ContentIndexer::WaitUntil(Clock::time_point until) {
    std::unique_lock<std::mutex> guard(stopMutex_);
    stopped_.wait_until(guard, until, [this] { return stop_.load(); });
    return !stop_;
}

void ContentIndexer::RunRound() {
    std::vector<Document> toRead;
    std::unordered_map<std::string, ContentStamp> vanished = store_.Stamps();
    for (Document& document : ListDocuments()) {
        const auto held = vanished.find(document.Path);
        const bool current = held != vanished.end() && held->second == document.Stamp;
        if (held != vanished.end()) vanished.erase(held);
        if (!current) toRead.push_back(std::move(document));
    }
    batchCount_ = 0;
    batchStart_ = Clock::now();
    RemoveVanished(vanished);
    ReadDocuments(toRead);
    if (batchCount_ > 0) EndBatch();
}

std::vector<ContentIndexer::Document> ContentIndexer::ListDocuments() {
    std::vector<std::pair<std::string, ContentStamp>> found;
    {
        std::shared_lock<std::shared_mutex> guard(shared_.mutex);
        const PathIndex& index = shared_.index;
        std::vector<std::string_view> names;
        for (NodeId root : index.Roots()) {
            std::string path = index.PathOf(root);
            CollectDocuments(index, root, path, names, found);
        }
    }
    std::vector<Document> documents;
    documents.reserve(found.size());
    for (auto& [path, stamp] : found) documents.push_back({std::move(path), stamp});
    return documents;
}

void ContentIndexer::RemoveVanished(const std::unordered_map<std::string, ContentStamp>& vanished) {
    for (const auto& [path, stamp] : vanished) {
        if (stop_) return;
        store_.Remove(path);
        if (++batchCount_ >= options_.BatchDocuments) EndBatch();
    }
}

void ContentIndexer::ReadDocuments(const std::vector<Document>& documents) {
    for (const Document& document : documents) {
        if (stop_) return;
        const extract::ExtractResult result = extract_(ToHostText(ToHostPath(document.Path)));
        if (stop_) return;  // abandoned: its failure is no fact about the document
        if (result.Status == extract::ExtractStatus::Ok || result.Status == extract::ExtractStatus::Cut)
            store_.Put(document.Path, document.Stamp, result.Text);
        else
            store_.PutFailure(document.Path, document.Stamp, result.Reason);
        ++extracted_;
        ++batchCount_;
        if (batchCount_ >= options_.BatchDocuments || Clock::now() - batchStart_ >= options_.BatchTime) EndBatch();
    }
}

void ContentIndexer::EndBatch() {
    store_.Commit();
    batchCount_ = 0;
    batchStart_ = Clock::now();
}

}  // namespace quarnel::content
