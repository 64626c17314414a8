// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ContentIndexer.h"

#include <algorithm>
#include <shared_mutex>
#include <string_view>
#include <unordered_set>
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

// The documents at `place` (an index path): the entry itself, or all below
// it, unless a folder on its way is left out.
void CollectDocumentsAt(const PathIndex& index, const std::string& place,
                        std::vector<std::pair<std::string, ContentStamp>>& out) {
    const NodeId node = index.FindPath(place);
    if (node == PathIndex::NoNode) return;
    std::vector<NodeId> line;  // from below the root down to the node
    const std::vector<NodeId>& roots = index.Roots();
    for (NodeId at = node; std::find(roots.begin(), roots.end(), at) == roots.end(); at = index.Parent(at)) {
        if (at == PathIndex::NoNode) return;
        line.push_back(at);
    }
    std::reverse(line.begin(), line.end());
    std::vector<std::string_view> names;
    for (NodeId at : line) {
        names.push_back(index.Name(at));
        if (IsLeftOut(names.back(), names)) return;
    }
    std::string path = place;
    if (index.IsFolder(node))
        CollectDocuments(index, node, path, names, out);
    else if (IsDocumentName(index.Name(node)))
        out.emplace_back(path, StampOf(index.FactsOf(node)));
}

// The places a round looks at: everything (one empty place), or the changed
// ones without those inside another.
std::vector<std::string> RoundPlaces(ChangedPlaces changed) {
    if (changed.Everything) return {std::string()};
    std::vector<std::string>& places = changed.Places;
    std::sort(places.begin(), places.end(),
              [](const std::string& a, const std::string& b) { return a.size() < b.size(); });
    std::unordered_set<std::string_view> kept;
    std::vector<std::string> outer;
    for (const std::string& place : places) {  // shorter first: a place before those inside it
        bool inside = kept.contains(place);
        for (std::size_t slash = place.find('/', 1); !inside && slash != std::string::npos;
             slash = place.find('/', slash + 1))
            inside = kept.contains(std::string_view(place).substr(0, slash));
        if (inside) continue;
        kept.insert(place);
        outer.push_back(place);
    }
    return outer;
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
    bool pending = true;
    bool everything = true;  // the first round indexes everything
    while (!stop_) {
        if (pending && (!options_.Ready || options_.Ready())) {
            seen = shared_.Generation();
            ChangedPlaces changed = shared_.TakePlaces();
            changed.Everything = changed.Everything || everything;
            // A round the store failed may have left any of its places behind.
            everything = !RunRoundOrWarn(changed);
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

bool ContentIndexer::RunRoundOrWarn(const ChangedPlaces& changed) {
    try {
        RunRound(changed);
        return true;
    } catch (const std::exception& e) {
        if (options_.Warn) options_.Warn(std::string("the words inside documents are not kept: ") + e.what());
        return false;
    }
}

void ContentIndexer::RunRound(const ChangedPlaces& changed) {
    std::vector<Document> toRead;
    std::unordered_map<std::string, ContentStamp> vanished;
    for (const std::string& place : RoundPlaces(changed)) {
        std::unordered_map<std::string, ContentStamp> held = store_.Stamps(place);
        for (Document& document : ListDocuments(place)) {
            const auto found = held.find(document.Path);
            const bool current = found != held.end() && found->second == document.Stamp;
            if (found != held.end()) held.erase(found);
            if (!current) toRead.push_back(std::move(document));
        }
        vanished.merge(held);
    }
    batchCount_ = 0;
    batchStart_ = Clock::now();
    RemoveVanished(vanished);
    ReadDocuments(toRead);
    if (batchCount_ > 0) EndBatch();
}

std::vector<ContentIndexer::Document> ContentIndexer::ListDocuments(const std::string& place) {
    std::vector<std::pair<std::string, ContentStamp>> found;
    {
        std::shared_lock<std::shared_mutex> guard(shared_.mutex);
        const PathIndex& index = shared_.index;
        std::vector<std::string_view> names;
        if (place.empty()) {
            for (NodeId root : index.Roots()) {
                std::string path = index.PathOf(root);
                CollectDocuments(index, root, path, names, found);
            }
        } else {
            CollectDocumentsAt(index, place, found);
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
