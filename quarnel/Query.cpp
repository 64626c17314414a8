/*
 * Translates between JSON texts and the structures a search works with. ParseQuery reads each
 * member through small typed helpers, splits the search text, filters and folder lists, and
 * compiles words and filters into patterns; input it refuses ends in a QueryError. In the other
 * direction, AnswerDocument and ErrorDocument write the same basic shape, a result list and a
 * count, so a client can read both alike.
 */
#include "quarnel/Query.h"

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>

#include "platform/AsciiText.h"
#include "quarnel/IndexPath.h"

namespace quarnel {

namespace {

using Json = nlohmann::json;

// "pdf" and ".pdf" mean "*.pdf"; a pattern with wildcards or another dot is
// taken as it is.
std::string FilterPattern(std::string entry) {
    if (HasWildcard(entry)) return entry;
    // A leading dot is enough, so ".tar.gz" becomes "*.tar.gz", while "tar.gz" passes both tests
    // and stays as written. The entry is not empty, as ParseQuery skips blank ones.
    if (entry[0] == '.') return "*" + entry;
    if (entry.find('.') == std::string::npos && entry.find('/') == std::string::npos) return "*." + entry;
    return entry;
}

// Works on the text alone and does not look at the disk. A path without a root gives an empty
// string, which SplitFolders drops.
std::string NormaliseFolder(std::string_view hostPath) {
    const std::string text = ToIndexPath(hostPath);
    const std::size_t rootLength = RootLength(text);
    if (rootLength == 0) return {};
    std::vector<std::string_view> parts;
    std::size_t pos = rootLength;
    while (pos < text.size()) {
        std::size_t slash = text.find('/', pos);
        if (slash == std::string_view::npos) slash = text.size();
        std::string_view part = std::string_view(text).substr(pos, slash - pos);
        pos = slash + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Going up from the root stays at the root: with the root "/", "/a/../../b" drops "a",
            // ignores the second ".." and gives "/b".
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(part);
    }
    std::string path = text.substr(0, rootLength);
    for (std::string_view part : parts) {
        // Adds no second slash after a root that ends in one, and leaves none at the end of a
        // longer path.
        if (path.back() != '/') path += '/';
        path.append(part);
    }
    return path;
}

// Treats null like a missing member. The pointer leads into doc and is valid only as long as doc
// is.
const Json* Member(const Json& doc, const char* name) {
    auto it = doc.find(name);
    return it == doc.end() || it->is_null() ? nullptr : &*it;
}

std::string StringMember(const Json& doc, const char* name) {
    const Json* v = Member(doc, name);
    if (!v) return {};
    if (!v->is_string()) throw QueryError(std::string("\"") + name + "\" must be a string");
    return v->get<std::string>();
}

bool BoolMember(const Json& doc, const char* name) {
    const Json* v = Member(doc, name);
    if (!v) return false;
    // Numbers such as 0 and 1 are refused, not converted.
    if (!v->is_boolean()) throw QueryError(std::string("\"") + name + "\" must be true or false");
    return v->get<bool>();
}

std::int64_t NumberMember(const Json& doc, const char* name, std::int64_t fallback) {
    const Json* v = Member(doc, name);
    if (!v) return fallback;
    if (v->is_number_integer()) return v->get<std::int64_t>();
    if (v->is_number_unsigned()) return std::numeric_limits<std::int64_t>::max();
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (d != d) return fallback;
        // Converting a double outside the 64-bit range is undefined, so large values are clamped
        // first. The limit lies a little below 2^63 (about 9.223e18), so 9.21e18 already gives the
        // maximum.
        if (d >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
        if (d <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
        // Cuts off the fraction towards zero: 2.9 gives 2 and -2.9 gives -2.
        return static_cast<std::int64_t>(d);
    }
    throw QueryError(std::string("\"") + name + "\" must be a number");
}

// "SortBy": "name", "size" or "date" in any letter case; anything else (or
// nothing) keeps the index order, as a search application that does not know
// the member would.
SortBy SortByMember(const Json& doc) {
    const Json* v = Member(doc, RPC_QUERY_SORT_BY);
    // Unlike the other members, a value of the wrong type does not make the query fail.
    if (!v || !v->is_string()) return SortBy::Index;
    const std::string name = platform::AsciiLower(v->get<std::string>());
    if (name == "name") return SortBy::Name;
    if (name == "size") return SortBy::Size;
    if (name == "date") return SortBy::Date;
    return SortBy::Index;
}

void AddSnippet(const content::Snippet& snippet, nlohmann::ordered_json& item) {
    item[RPC_ANSWER_SNIPPET] = snippet.text;
    // Created as an array, so a snippet without marks gets [] and not null. Each mark becomes a
    // pair: start 4 and length 3 give [4,3].
    nlohmann::ordered_json marks = nlohmann::ordered_json::array();
    for (const content::Mark& m : snippet.marks) marks.push_back({m.start, m.length});
    item[RPC_ANSWER_MARKS] = std::move(marks);
}

}  // namespace

// Quotes group text and are themselves removed, even inside a word: red "blue sky" x"y z" gives
// the words red, blue sky and xy z. An empty pair of quotes alone gives no word.
std::vector<std::string> SplitWords(std::string_view text) {
    std::vector<std::string> words;
    std::string current;
    bool quoted = false, any = false;
    for (char c : text) {
        if (c == '"') {
            quoted = !quoted;
            any = true;
        } else if (!quoted && (c == ' ' || c == '\t' || c == '\r' || c == '\n')) {
            if (any && !current.empty()) words.push_back(current);
            current.clear();
            any = false;
        } else {
            current += c;
            any = true;
        }
    }
    // Takes the last word, which no space ended; after an unclosed quote it runs to the end of the
    // text.
    if (!current.empty()) words.push_back(current);
    return words;
}

std::vector<std::string> SplitFolders(std::string_view text) {
    std::vector<std::string> folders;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t end = text.find(';', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string folder = NormaliseFolder(text.substr(pos, end - pos));
        // Compared after normalising, so "/a/b" and "/a/./b" count as one folder; the first keeps
        // its place.
        if (!folder.empty() && std::find(folders.begin(), folders.end(), folder) == folders.end())
            folders.push_back(folder);
        // After the last piece this is one past the size, which ends the loop.
        pos = end + 1;
    }
    return folders;
}

Query ParseQuery(std::string_view document) {
    // The last argument turns parse exceptions off; broken text gives a discarded value, tested
    // next.
    Json doc = Json::parse(document.begin(), document.end(), nullptr, false);
    if (doc.is_discarded()) throw QueryError("the query is not valid JSON");
    if (!doc.is_object()) throw QueryError("the query is not a JSON object");
    const Json* cmd = Member(doc, RPC_QUERY_CMD);
    if (!cmd || !cmd->is_number_integer() || cmd->get<std::int64_t>() != RPC_CMD_QUERY)
        throw QueryError(std::string("unknown command: \"") + RPC_QUERY_CMD + "\" must be " +
                         std::to_string(RPC_CMD_QUERY));

    Query q;
    q.caseSensitive = BoolMember(doc, RPC_QUERY_CASE_SENSITIVE);
    q.skipHidden = BoolMember(doc, RPC_QUERY_SKIP_HIDDEN);
    q.wholeWords = BoolMember(doc, RPC_QUERY_WHOLE_WORDS);
    q.anyWord = BoolMember(doc, RPC_QUERY_ANY_WORD);
    bool files = BoolMember(doc, RPC_QUERY_INCLUDE_FILES);
    bool folders = BoolMember(doc, RPC_QUERY_INCLUDE_DIRS);
    q.files = files || !folders;  // neither chosen: both kinds
    // Tests the member as read and not q.files: with neither kind chosen, q.files is already true,
    // and testing it would switch folders off. With only folders chosen, files stay off and
    // folders on.
    q.folders = folders || !files;
    q.terms = SplitWords(StringMember(doc, RPC_QUERY_TEXT));
    // terms keeps the words as typed and words their patterns, in the same order. The case flag
    // goes into each pattern, so it has to be read before this.
    for (const std::string& word : q.terms) q.words.push_back(MakePattern(word, q.caseSensitive));
    std::string filter = StringMember(doc, RPC_QUERY_FILTER);
    std::size_t pos = 0;
    while (pos <= filter.size()) {
        std::size_t end = filter.find_first_of(";,", pos);
        if (end == std::string::npos) end = filter.size();
        std::string entry = filter.substr(pos, end - pos);
        pos = end + 1;
        std::size_t first = entry.find_first_not_of(" \t");
        // Skips blank pieces: "pdf; ,docx" splits into "pdf", " " and "docx" and gives the
        // patterns *.pdf and *.docx.
        if (first == std::string::npos) continue;
        entry = entry.substr(first, entry.find_last_not_of(" \t") - first + 1);
        q.filters.push_back(MakePattern(FilterPattern(std::move(entry)), q.caseSensitive));
    }
    q.dirs = SplitFolders(StringMember(doc, RPC_QUERY_DIRS));
    q.excludeDirs = SplitFolders(StringMember(doc, RPC_QUERY_EXCLUDE_DIRS));
    q.from = NumberMember(doc, RPC_QUERY_FROM, 0);
    // A query without these two members asks for 25 results from position 0. Negative values are
    // kept as they are, so users of the Query must expect them.
    q.count = NumberMember(doc, RPC_QUERY_COUNT, 25);
    q.sortBy = SortByMember(doc);
    q.content = BoolMember(doc, RPC_QUERY_CONTENT);
    return q;
}

std::string AnswerDocument(const QueryResult& result) {
    nlohmann::ordered_json doc;
    // Set up front, so that a search without hits gives [] and not null.
    doc[RPC_ANSWER_RESULTS] = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < result.paths.size(); ++i) {
        nlohmann::ordered_json item = {{RPC_ANSWER_FILE_NAME, ToHostPath(result.paths[i])}};
        // folders and snippets run parallel to paths but may be shorter, hence the bounds tests.
        // The folder flag is written only when true, so a missing one means a file.
        if (i < result.folders.size() && result.folders[i]) item[RPC_ANSWER_IS_FOLDER] = true;
        if (i < result.snippets.size()) AddSnippet(result.snippets[i], item);
        doc[RPC_ANSWER_RESULTS].push_back(std::move(item));
    }
    // The total is a value of its own, not the number of paths listed here.
    doc[RPC_ANSWER_COUNT] = result.total;
    if (result.content) doc[RPC_ANSWER_CONTENT] = true;
    // Pure ASCII (everything else as \u escapes), so the answer reads the same
    // in every code page. File names that are not valid UTF-8 cannot be written
    // into JSON as they are; their broken bytes become U+FFFD.
    return doc.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

std::string ErrorDocument(const std::string& message) {
    nlohmann::ordered_json doc;
    doc[RPC_ANSWER_RESULTS] = nlohmann::ordered_json::array();
    doc[RPC_ANSWER_COUNT] = 0;
    doc[RPC_ANSWER_ERROR] = message;
    // The message may hold bytes that are not valid UTF-8. The default handler would throw on
    // them, here while AnswerQuery is already handling an exception.
    return doc.dump(-1, ' ', true, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace quarnel
