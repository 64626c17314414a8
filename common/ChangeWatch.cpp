// SPDX-License-Identifier: GPL-3.0-or-later
#include "common/ChangeWatch.h"

TChangeWatch& TChangeWatch::Instance() {
    static TChangeWatch watch;
    return watch;
}

void TChangeWatch::Changed() {
    changes_.fetch_add(1, std::memory_order_seq_cst);
    if (!notice_.Drain()) return;
    // A watched name may lead elsewhere now: each is watched anew when next asked for.
    std::lock_guard<std::mutex> guard(lock_);
    watched_.clear();
}

std::uint64_t TChangeWatch::Changes() const {
    return changes_.load(std::memory_order_seq_cst);
}

bool TChangeWatch::WatchTo(const std::string& root, const std::string& path) {
    if (notice_.Handle() == platform::InvalidSocket) return false;
    const auto separator = [](char c) { return c == '/' || c == '\\'; };
    if (root.empty() || path.size() <= root.size() || path.compare(0, root.size(), root) != 0 ||
        !(separator(root.back()) || separator(path[root.size()])))
        return false;
    std::vector<std::string> folders{root};
    for (std::size_t at = path.find_first_of("/\\", root.size() + 1); at != std::string::npos;
         at = path.find_first_of("/\\", at + 1))
        folders.push_back(path.substr(0, at));
    std::lock_guard<std::mutex> guard(lock_);
    for (const std::string& folder : folders) {
        if (watched_.contains(folder)) continue;
        // A folder refused once (none there, or the host's limit reached) is
        // not asked for again: its facts are looked at as before.
        if (refused_.contains(folder) || !notice_.Watch(folder)) {
            refused_.insert(folder);
            return false;
        }
        watched_.insert(folder);
    }
    return true;
}
