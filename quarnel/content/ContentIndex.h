// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The store of document words on disk: an SQLite file in WAL mode with a
// table of documents (path, size, last-write time, why reading failed) and a
// full-text table (FTS5) of their words, split by the tokenizer of
// WordTokens.h. One thread writes, through the ContentStore calls, one
// transaction per batch; searches run on any other threads at the same time,
// each on a connection of its own from a small pool, so a search never waits
// for a batch being written.

#include <cstdint>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "quarnel/content/ContentStore.h"
#include "quarnel/content/Snippet.h"

struct sqlite3;

namespace quarnel::content {

// A search of document words: SplitWords's words (a word holding blanks is a
// phrase), all of them or any one.
struct ContentQuery {
    std::vector<std::string> words;
    bool anyWord = false;
};

// A failure of the file while the store is in use (full disk, lost file).
class ContentError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ContentIndex;

// The outcome of opening the store: the index, or why there is none.
struct ContentOpen {
    std::unique_ptr<ContentIndex> index;
    std::string error;     // when index is null: what is wrong with the file
    bool rebuilt = false;  // the file held another layout and was emptied
};

class ContentIndex final : public ContentStore {
public:
    // Opens or creates the store (file: a UTF-8 path). A file of another layout version is
    // emptied and made anew; a file that is no database, broken or locked
    // by another program is left alone and reported.
    static ContentOpen Open(const std::string& file);
    ~ContentIndex() override;
    ContentIndex(const ContentIndex&) = delete;
    ContentIndex& operator=(const ContentIndex&) = delete;

    // ContentStore: the writing thread's calls; raise ContentError.
    std::unordered_map<std::string, ContentStamp> Stamps(std::string_view place = {}) override;
    void Put(std::string_view path, const ContentStamp& stamp, std::string_view text) override;
    void PutFailure(std::string_view path, const ContentStamp& stamp, std::string_view reason) override;
    void Remove(std::string_view path) override;
    void Commit() override;

    // The documents that match, best first (bm25); documents that could not
    // be read never match. Any thread; raises ContentError.
    std::vector<std::string> Search(const ContentQuery& query);
    // The snippet of a document around its best match; empty when the
    // document does not match (any more). Any thread; raises ContentError.
    Snippet SnippetOf(const ContentQuery& query, std::string_view path);

    // The full-text expression of a query: every word a quoted string, so
    // that nothing in it is read as the expression's syntax; empty when no
    // word holds a letter or digit.
    static std::string MatchExpression(const ContentQuery& query);

private:
    struct Closer {
        void operator()(sqlite3* db) const;
    };
    using Connection = std::unique_ptr<sqlite3, Closer>;
    class Reader;

    ContentIndex(std::string file, Connection writer);
    void Begin();
    void SetDocument(std::string_view path, const ContentStamp& stamp, const std::string_view* failure);
    Connection TakeReader();
    void GiveBack(Connection reader);

    const std::string file_;
    std::mutex writeMutex_;
    Connection writer_;
    std::mutex readersMutex_;
    std::vector<Connection> idleReaders_;
};

}  // namespace quarnel::content
