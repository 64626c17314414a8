#pragma once
// Runs a query over the index: the folders it starts from and leaves out,
// hidden entries, and the page of matches in the asked order.

#include "quarnel/PathIndex.h"
#include "quarnel/Query.h"

namespace quarnel {

// Runs the query over the index (the caller holds the index's read lock).
// While the index's flat order is fresh a query without path words scans it;
// otherwise the tree is walked. Both give the same result.
QueryResult RunQuery(const PathIndex& index, const Query& query);
// The same by walking the tree, whatever the flat order (for the tests).
QueryResult RunQueryByWalk(const PathIndex& index, const Query& query);
// The page of the entries of `paths` (index paths, found by other means, such
// as the words inside documents, in their order) that the index holds and
// the query's rules of places and names admit: its folders and those left
// out, hidden entries, the filter, files or folders; the words are not
// matched again. SortBy other than the index order sorts them.
QueryResult RunQueryOverPaths(const PathIndex& index, const Query& query, const std::vector<std::string>& paths);

}  // namespace quarnel
