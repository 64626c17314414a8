// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A query whose words are searched inside the documents ("Content"): the
// store of document words finds and ranks the documents, the name index keeps
// those still present that the query's places and names admit, and each
// result of the page gets the snippet around its best match.

#include "quarnel/PathIndex.h"
#include "quarnel/Query.h"
#include "quarnel/content/ContentIndex.h"

namespace quarnel {

// Any thread; takes the index's read lock itself. Raises
// content::ContentError when the store cannot be read.
QueryResult RunContentQuery(SharedIndex& shared, content::ContentIndex& words, const Query& query);

}  // namespace quarnel
