// SPDX-License-Identifier: GPL-3.0-or-later
// The store of document words in a build without SQLite
// (-DVIREON_CONTENT_SEARCH=OFF): it never opens, so searches inside documents
// are answered as name searches.

#include "quarnel/content/ContentIndex.h"

namespace quarnel::content {

ContentOpen ContentIndex::Open(const std::string&) {
    return {nullptr, "the words inside documents are not kept in this build", false};
}

// No index is ever made: what follows is never called.
void ContentIndex::Closer::operator()(sqlite3*) const {}
ContentIndex::~ContentIndex() = default;
std::unordered_map<std::string, ContentStamp> ContentIndex::Stamps(std::string_view) {
    return {};
}
void ContentIndex::Put(std::string_view, const ContentStamp&, std::string_view) {}
void ContentIndex::PutFailure(std::string_view, const ContentStamp&, std::string_view) {}
void ContentIndex::Remove(std::string_view) {}
void ContentIndex::Commit() {}
std::vector<std::string> ContentIndex::Search(const ContentQuery&) {
    return {};
}
Snippet ContentIndex::SnippetOf(const ContentQuery&, std::string_view) {
    return {};
}
std::string ContentIndex::MatchExpression(const ContentQuery&) {
    return {};
}

}  // namespace quarnel::content
