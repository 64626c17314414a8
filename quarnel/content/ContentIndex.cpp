// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ContentIndex.h"

#include <sqlite3.h>

#include <algorithm>

#include "quarnel/content/WordTokens.h"

namespace quarnel::content {

namespace {

// The layout of the file; a file of another version is made anew.
constexpr int LayoutVersion = 1;
constexpr int BusyMilliseconds = 2000;
constexpr char TokenizerName[] = "quarnel_words";

constexpr const char* Schema[] = {
    "CREATE TABLE documents(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, size INTEGER NOT NULL, "
    "modified INTEGER NOT NULL, failure TEXT)",
    "CREATE VIRTUAL TABLE words USING fts5(text, tokenize='quarnel_words')",
};

struct StatementFinalizer {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
};
using Statement = std::unique_ptr<sqlite3_stmt, StatementFinalizer>;

std::string Message(sqlite3* db, const std::string& what) {
    return what + ": " + (db ? sqlite3_errmsg(db) : "out of memory");
}

Statement Prepare(sqlite3* db, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        throw ContentError(Message(db, "the word index cannot be read"));
    return Statement(raw);
}

void Bind(sqlite3_stmt* s, int at, std::string_view text) {
    sqlite3_bind_text64(s, at, text.data() ? text.data() : "", text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

void Bind(sqlite3_stmt* s, int at, std::int64_t value) {
    sqlite3_bind_int64(s, at, value);
}

// Steps a statement that gives no rows.
void Run(sqlite3* db, sqlite3_stmt* s) {
    const int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) throw ContentError(Message(db, "the word index cannot be written"));
}

void Exec(sqlite3* db, const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
        throw ContentError(Message(db, "the word index cannot be written"));
}

std::string_view Column(sqlite3_stmt* s, int at) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(s, at));
    return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(s, at))) : std::string_view();
}

// --- the tokenizer, as FTS5 calls it ------------------------------------

int CreateTokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    static int one;  // the tokenizer has no state, but FTS5 wants an object
    *out = reinterpret_cast<Fts5Tokenizer*>(&one);
    return SQLITE_OK;
}

void DeleteTokenizer(Fts5Tokenizer*) {}

int Tokenize(Fts5Tokenizer*, void* context, int, const char* text, int length,
             int (*onToken)(void*, int, const char*, int, int, int)) {
    int rc = SQLITE_OK;
    ForEachWordToken(std::string_view(text, length > 0 ? static_cast<std::size_t>(length) : 0),
                     [&](const WordToken& t) {
                         rc = onToken(context, 0, t.folded.data(), static_cast<int>(t.folded.size()),
                                      static_cast<int>(t.begin), static_cast<int>(t.end));
                         return rc == SQLITE_OK;
                     });
    return rc;
}

// SQLITE_OK, or the failure: of the statement (a file that is no database or
// locked may show already here), or SQLITE_NOTFOUND without FTS5.
int RegisterTokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &raw, nullptr);
    if (rc != SQLITE_OK) return rc;
    Statement s(raw);
    sqlite3_bind_pointer(raw, 1, &api, "fts5_api_ptr", nullptr);
    rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return rc;
    if (!api) return SQLITE_NOTFOUND;
    static fts5_tokenizer tokenizer{CreateTokenizer, DeleteTokenizer, Tokenize};
    return api->xCreateTokenizer(api, TokenizerName, nullptr, &tokenizer, nullptr);
}

// --- opening ------------------------------------------------------------

// Why a file cannot serve, in words.
std::string Trouble(sqlite3* db, int rc) {
    switch (rc & 0xFF) {
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT: return "the word index is broken: " + std::string(sqlite3_errmsg(db));
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return "the word index is locked by another program";
    default: return "the word index cannot be opened: " + std::string(sqlite3_errmsg(db));
    }
}

struct Connected {
    sqlite3* db = nullptr;
    std::string error;
};

Connected Connect(const std::string& file, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &db, flags | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) return {db, Trouble(db, rc)};
    sqlite3_busy_timeout(db, BusyMilliseconds);
    const int registered = RegisterTokenizer(db);
    if (registered == SQLITE_NOTFOUND) return {db, "this SQLite has no full-text search (FTS5)"};
    if (registered != SQLITE_OK) return {db, Trouble(db, registered)};
    return {db, {}};
}

// Runs a statement whose one row is an integer (or text, then 0).
int Pragma(sqlite3* db, const char* sql, int& value) {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, sql, -1, &raw, nullptr);
    if (rc != SQLITE_OK) return rc;
    Statement s(raw);
    rc = sqlite3_step(raw);
    if (rc == SQLITE_ROW) value = sqlite3_column_int(raw, 0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// Makes the tables of this layout, in a file emptied first when it holds
// another layout.
int MakeLayout(sqlite3* db, bool emptyFirst) {
    if (emptyFirst) {
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 1, nullptr);
        const int rc = sqlite3_exec(db, "VACUUM", nullptr, nullptr, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_RESET_DATABASE, 0, nullptr);
        if (rc != SQLITE_OK) return rc;
    }
    std::string sql = "BEGIN IMMEDIATE;";
    for (const char* statement : Schema) sql += std::string(statement) + ";";
    sql += "PRAGMA user_version = " + std::to_string(LayoutVersion) + ";COMMIT;";
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    return rc;
}

// Brings the file to this layout; the error in words, or empty.
std::string Prepare(sqlite3* db, bool& rebuilt) {
    int version = 0, tables = 0;
    int rc = Pragma(db, "PRAGMA user_version", version);
    if (rc == SQLITE_OK) rc = Pragma(db, "SELECT count(*) FROM sqlite_master", tables);
    if (rc != SQLITE_OK) return Trouble(db, rc);
    if (version != LayoutVersion || tables == 0) {
        rebuilt = tables != 0;
        rc = MakeLayout(db, rebuilt);
        if (rc != SQLITE_OK) return Trouble(db, rc);
    }
    sqlite3_stmt* raw = nullptr;
    rc = sqlite3_prepare_v2(db, "PRAGMA journal_mode = WAL", -1, &raw, nullptr);
    Statement wal(raw);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW) return Trouble(db, rc);
    if (Column(raw, 0) != "wal") return "the word index cannot keep a write-ahead log";
    return {};
}

// Document text never holds the characters that mark matches in a snippet.
std::string WithoutMarks(std::string_view text) {
    std::string clean(text);
    std::replace(clean.begin(), clean.end(), MarkOpen, ' ');
    std::replace(clean.begin(), clean.end(), MarkClose, ' ');
    return clean;
}

bool HasToken(std::string_view word) {
    bool any = false;
    ForEachWordToken(word, [&](const WordToken&) { return !(any = true); });
    return any;
}

}  // namespace

// A reading connection, back to the pool when done.
class ContentIndex::Reader {
public:
    explicit Reader(ContentIndex& owner) : owner_(owner), db_(owner.TakeReader()) {}
    ~Reader() { owner_.GiveBack(std::move(db_)); }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    sqlite3* Db() const { return db_.get(); }

private:
    ContentIndex& owner_;
    Connection db_;
};

void ContentIndex::Closer::operator()(sqlite3* db) const {
    sqlite3_close_v2(db);
}

ContentOpen ContentIndex::Open(const std::string& file) {
    Connected c = Connect(file, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    Connection writer(c.db);
    if (!c.error.empty()) return {nullptr, c.error, false};
    bool rebuilt = false;
    std::string error = Prepare(writer.get(), rebuilt);
    if (!error.empty()) return {nullptr, error, false};
    return {std::unique_ptr<ContentIndex>(new ContentIndex(file, std::move(writer))), {}, rebuilt};
}

ContentIndex::ContentIndex(std::string file, Connection writer) : file_(std::move(file)), writer_(std::move(writer)) {}

ContentIndex::~ContentIndex() {
    std::lock_guard<std::mutex> guard(writeMutex_);
    if (!sqlite3_get_autocommit(writer_.get())) sqlite3_exec(writer_.get(), "COMMIT", nullptr, nullptr, nullptr);
}

std::unordered_map<std::string, ContentStamp> ContentIndex::Stamps(std::string_view place) {
    std::lock_guard<std::mutex> guard(writeMutex_);
    Statement s = Prepare(writer_.get(), place.empty() ? "SELECT path, size, modified FROM documents"
                                                       : "SELECT path, size, modified FROM documents "
                                                         "WHERE path = ?1 OR (path >= ?2 AND path < ?3)");
    if (!place.empty()) {
        // Below the place: the paths from "place/" up to "place0", '0' being
        // the character after '/' (paths compare bytewise).
        std::string below(place);
        if (below.back() != '/') below += '/';
        std::string beyond = below;
        beyond.back() = '0';
        Bind(s.get(), 1, place);
        Bind(s.get(), 2, below);
        Bind(s.get(), 3, beyond);
    }
    std::unordered_map<std::string, ContentStamp> stamps;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW)
        stamps.emplace(Column(s.get(), 0), ContentStamp{static_cast<std::uint64_t>(sqlite3_column_int64(s.get(), 1)),
                                                        sqlite3_column_int64(s.get(), 2)});
    if (rc != SQLITE_DONE) throw ContentError(Message(writer_.get(), "the word index cannot be read"));
    return stamps;
}

// Opens the batch's transaction when none is open (the writer lock is held).
void ContentIndex::Begin() {
    if (sqlite3_get_autocommit(writer_.get())) Exec(writer_.get(), "BEGIN IMMEDIATE");
}

void ContentIndex::Put(std::string_view path, const ContentStamp& stamp, std::string_view text) {
    std::lock_guard<std::mutex> guard(writeMutex_);
    SetDocument(path, stamp, nullptr);
    Statement add =
        Prepare(writer_.get(), "INSERT INTO words(rowid, text) SELECT id, ?2 FROM documents WHERE path = ?1");
    Bind(add.get(), 1, path);
    Bind(add.get(), 2, WithoutMarks(text));
    Run(writer_.get(), add.get());
}

void ContentIndex::PutFailure(std::string_view path, const ContentStamp& stamp, std::string_view reason) {
    std::lock_guard<std::mutex> guard(writeMutex_);
    SetDocument(path, stamp, &reason);
}

// Sets the document's row, with the reason it failed or none, and drops its
// words (the writer lock is held).
void ContentIndex::SetDocument(std::string_view path, const ContentStamp& stamp, const std::string_view* failure) {
    Begin();
    Statement drop =
        Prepare(writer_.get(), "DELETE FROM words WHERE rowid = (SELECT id FROM documents WHERE path = ?1)");
    Bind(drop.get(), 1, path);
    Run(writer_.get(), drop.get());
    Statement put = Prepare(writer_.get(),
                            "INSERT INTO documents(path, size, modified, failure) VALUES(?1, ?2, ?3, ?4) "
                            "ON CONFLICT(path) DO UPDATE SET size = excluded.size, modified = excluded.modified, "
                            "failure = excluded.failure");
    Bind(put.get(), 1, path);
    Bind(put.get(), 2, static_cast<std::int64_t>(stamp.size));
    Bind(put.get(), 3, stamp.modified);
    if (failure) Bind(put.get(), 4, *failure);
    Run(writer_.get(), put.get());
}

void ContentIndex::Remove(std::string_view path) {
    std::lock_guard<std::mutex> guard(writeMutex_);
    Begin();
    Statement drop =
        Prepare(writer_.get(), "DELETE FROM words WHERE rowid = (SELECT id FROM documents WHERE path = ?1)");
    Bind(drop.get(), 1, path);
    Run(writer_.get(), drop.get());
    Statement forget = Prepare(writer_.get(), "DELETE FROM documents WHERE path = ?1");
    Bind(forget.get(), 1, path);
    Run(writer_.get(), forget.get());
}

void ContentIndex::Commit() {
    std::lock_guard<std::mutex> guard(writeMutex_);
    if (!sqlite3_get_autocommit(writer_.get())) Exec(writer_.get(), "COMMIT");
}

ContentIndex::Connection ContentIndex::TakeReader() {
    {
        std::lock_guard<std::mutex> guard(readersMutex_);
        if (!idleReaders_.empty()) {
            Connection db = std::move(idleReaders_.back());
            idleReaders_.pop_back();
            return db;
        }
    }
    Connected c = Connect(file_, SQLITE_OPEN_READWRITE);
    Connection db(c.db);
    if (!c.error.empty()) throw ContentError(c.error);
    return db;
}

void ContentIndex::GiveBack(Connection reader) {
    std::lock_guard<std::mutex> guard(readersMutex_);
    idleReaders_.push_back(std::move(reader));
}

std::string ContentIndex::MatchExpression(const ContentQuery& query) {
    std::string expression;
    for (const std::string& word : query.words) {
        if (!HasToken(word)) continue;
        if (!expression.empty()) expression += query.anyWord ? " OR " : " AND ";
        expression += '"';
        for (char c : word) expression += c == '"' ? std::string("\"\"") : std::string(1, c);
        expression += '"';
    }
    return expression;
}

std::vector<std::string> ContentIndex::Search(const ContentQuery& query) {
    const std::string expression = MatchExpression(query);
    if (expression.empty()) return {};
    Reader reader(*this);
    Statement s = Prepare(reader.Db(),
                          "SELECT d.path FROM (SELECT rowid AS id, rank FROM words WHERE words MATCH ?1) AS w "
                          "JOIN documents AS d ON d.id = w.id ORDER BY w.rank");
    Bind(s.get(), 1, expression);
    std::vector<std::string> paths;
    int rc;
    while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) paths.emplace_back(Column(s.get(), 0));
    if (rc != SQLITE_DONE) throw ContentError(Message(reader.Db(), "the word index cannot be searched"));
    return paths;
}

Snippet ContentIndex::SnippetOf(const ContentQuery& query, std::string_view path) {
    const std::string expression = MatchExpression(query);
    if (expression.empty()) return {};
    Reader reader(*this);
    Statement s = Prepare(reader.Db(),
                          "SELECT highlight(words, 0, ?3, ?4) FROM words WHERE words MATCH ?1 "
                          "AND rowid = (SELECT id FROM documents WHERE path = ?2)");
    Bind(s.get(), 1, expression);
    Bind(s.get(), 2, path);
    Bind(s.get(), 3, std::string_view(&MarkOpen, 1));
    Bind(s.get(), 4, std::string_view(&MarkClose, 1));
    const int rc = sqlite3_step(s.get());
    if (rc == SQLITE_ROW) return MakeSnippet(Column(s.get(), 0));
    if (rc != SQLITE_DONE) throw ContentError(Message(reader.Db(), "the word index cannot be searched"));
    return {};
}

}  // namespace quarnel::content
