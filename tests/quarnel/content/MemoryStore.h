// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support: a store of document words in memory, whose committed state a
// test waits for.

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "quarnel/content/ContentStore.h"

namespace testsupport {

// What the indexer left in the store, by path below the root (the store is
// made for one root): the text, or
// "!" and the reason for a failure.
using Held = std::map<std::string, std::string>;

class MemoryStore : public quarnel::content::ContentStore {
public:
    explicit MemoryStore(std::string root) : prefix_(std::move(root) + "/") {}

    std::unordered_map<std::string, quarnel::content::ContentStamp> Stamps(std::string_view place = {}) override {
        std::lock_guard<std::mutex> guard(mutex_);
        std::unordered_map<std::string, quarnel::content::ContentStamp> held;
        for (const auto& [path, stamp] : stamps_)
            if (place.empty() || path == place || path.starts_with(std::string(place) + "/")) held.emplace(path, stamp);
        return held;
    }
    // Changes the stamp of a document held, as a store that missed a change would.
    void SetStamp(const std::string& path, const quarnel::content::ContentStamp& stamp) {
        std::lock_guard<std::mutex> guard(mutex_);
        stamps_[path] = stamp;
    }
    void Put(std::string_view path, const quarnel::content::ContentStamp& stamp, std::string_view text) override {
        Stage(path, stamp, std::string(text));
    }
    void PutFailure(std::string_view path, const quarnel::content::ContentStamp& stamp,
                    std::string_view reason) override {
        Stage(path, stamp, "!" + std::string(reason));
    }
    void Remove(std::string_view path) override {
        std::lock_guard<std::mutex> guard(mutex_);
        stamps_.erase(std::string(path));
        staged_[Relative(path)] = std::nullopt;
    }
    void Commit() override {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            for (auto& [path, text] : staged_) {
                if (text)
                    committed_[path] = *text;
                else
                    committed_.erase(path);
            }
            staged_.clear();
        }
        changed_.notify_all();
    }
    // Waits until what is committed satisfies `condition`.
    template <class Condition>
    bool Awaits(Condition condition) {
        std::unique_lock<std::mutex> guard(mutex_);
        return changed_.wait_for(guard, std::chrono::seconds(20), [&] { return condition(committed_); });
    }
    // Waits until what is committed is `expected`.
    bool Holds(const Held& expected) {
        return Awaits([&](const Held& committed) { return committed == expected; });
    }
    Held Committed() {
        std::lock_guard<std::mutex> guard(mutex_);
        return committed_;
    }

private:
    std::string Relative(std::string_view path) const { return std::string(path.substr(prefix_.size())); }
    void Stage(std::string_view path, const quarnel::content::ContentStamp& stamp, std::string text) {
        std::lock_guard<std::mutex> guard(mutex_);
        stamps_[std::string(path)] = stamp;
        staged_[Relative(path)] = std::move(text);
    }

    std::string prefix_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::unordered_map<std::string, quarnel::content::ContentStamp> stamps_;
    std::map<std::string, std::optional<std::string>> staged_;
    Held committed_;
};

}  // namespace testsupport
