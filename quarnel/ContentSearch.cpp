// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/ContentSearch.h"

#include <shared_mutex>

#include "quarnel/QueryWalk.h"

namespace quarnel {

QueryResult RunContentQuery(SharedIndex& shared, content::ContentIndex& words, const Query& query) {
    const content::ContentQuery search{query.terms, query.anyWord};
    const std::vector<std::string> ranked = words.Search(search);
    QueryResult result;
    {
        // The lock covers only the work on the name index; the word search before it and the
        // snippets after it run without holding up writers.
        std::shared_lock<std::shared_mutex> guard(shared.mutex);
        result = RunQueryOverPaths(shared.index, query, ranked);
    }
    result.content = true;
    // Follows the order of paths, so snippets are made only for the paths in the result.
    for (const std::string& path : result.paths) result.snippets.push_back(words.SnippetOf(search, path));
    return result;
}

}  // namespace quarnel
