// Quarnel's query handling over arbitrary query documents and a small fixed
// index in memory. Every document is answered with a JSON object that holds
// the results and their count; a page is the part of the whole list of
// matches that it asks for (in any "SortBy" order), every result is an entry
// of the index, and the scan of the index's flat order finds what the walk of
// its tree finds.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "quarnel/QuarnelService.h"
#include "quarnel/QueryWalk.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using Json = nlohmann::json;

// Folders end with "/".
constexpr const char* Entries[] = {
    "Docs/",
    "Docs/Reports/",
    "Docs/Reports/Annual Report 2023.pdf",
    "Docs/notes.txt",
    "Docs/Reports/summary.DOC",
    "Docs/\xC3\x84rger.txt",
    "Music/",
    "Music/a*b?.mp3",
    "Music/\xD0\x9C\xD1\x83\xD0\xB7\xD1\x8B\xD0\xBA\xD0\xB0.ogg",
    "x",
    "y.tar.gz",
    ".hidden/",
    ".hidden/.profile",
};

void AddEntries(quarnel::PathIndex& index) {
    for (const char* root : {"/data", "/srv/files"}) {
        const quarnel::PathIndex::NodeId rootId = index.AddRoot(root);
        std::int64_t n = 0;
        for (std::string entry : Entries) {
            // Sizes and dates with ties, so that sorting has some to keep in order.
            const quarnel::PathIndex::Facts facts{(++n * 7) % 5, (n * 3) % 4};
            quarnel::PathIndex::NodeId folder = rootId;
            for (std::size_t slash = entry.find('/'); slash != std::string::npos; slash = entry.find('/')) {
                folder = index.AddChild(folder, entry.substr(0, slash), true);
                entry.erase(0, slash + 1);
            }
            if (!entry.empty()) index.AddChild(folder, entry, false, facts);
        }
    }
}

quarnel::SharedIndex& Index() {
    static quarnel::SharedIndex shared;
    static const bool filled = (AddEntries(shared.index), true);
    (void)filled;
    return shared;
}

void CheckAnswerDocument(const std::string& answer) {
    const Json document = Json::parse(answer, nullptr, false);
    FUZZ_CHECK(!document.is_discarded() && document.is_object());
    FUZZ_CHECK(document.contains("results") && document["results"].is_array());
    FUZZ_CHECK(document.contains("count") && document["count"].is_number_unsigned());
    FUZZ_CHECK(document["count"].get<std::uint64_t>() >= document["results"].size());
    for (const Json& item : document["results"]) {
        FUZZ_CHECK(item.is_object() && item["FileName"].is_string());
        FUZZ_CHECK(Index().index.FindPath(item["FileName"].get<std::string>()) != quarnel::PathIndex::NoNode);
    }
}

// The page is a slice of the whole list of matches.
void CheckPage(const std::string& document) {
    quarnel::Query query;
    try {
        query = quarnel::ParseQuery(document);
    } catch (const quarnel::QueryError&) {
        return;
    }
    const quarnel::QueryResult page = quarnel::RunQuery(Index().index, query);
    const quarnel::QueryResult walked = quarnel::RunQueryByWalk(Index().index, query);
    FUZZ_CHECK(walked.paths == page.paths && walked.folders == page.folders && walked.total == page.total);
    quarnel::Query everything = query;
    everything.from = 0;
    everything.count = std::numeric_limits<std::int64_t>::max();
    const quarnel::QueryResult all = quarnel::RunQuery(Index().index, everything);
    FUZZ_CHECK(all.total == page.total && all.paths.size() == all.total);
    const std::uint64_t from = query.from > 0 ? static_cast<std::uint64_t>(query.from) : 0;
    const std::uint64_t count = query.count > 0 ? static_cast<std::uint64_t>(query.count) : 0;
    FUZZ_CHECK(page.paths.size() == page.folders.size());
    for (std::size_t i = 0; i < page.paths.size(); ++i) {
        FUZZ_CHECK(from + i < all.paths.size() && i < count);
        FUZZ_CHECK(page.paths[i] == all.paths[from + i]);
        FUZZ_CHECK(page.folders[i] == all.folders[from + i]);
        FUZZ_CHECK(Index().index.IsFolder(Index().index.FindPath(page.paths[i])) == page.folders[i]);
    }
    if (from < all.total) FUZZ_CHECK(page.paths.size() == std::min<std::uint64_t>(count, all.total - from));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string document(reinterpret_cast<const char*>(data), size);
    CheckAnswerDocument(quarnel::AnswerQuery(Index(), document));
    CheckPage(document);
    return 0;
}
