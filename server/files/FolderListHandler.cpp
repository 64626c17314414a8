// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/FolderListHandler.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "server/access/SharedFolders.h"
#include "server/files/SharedPlaces.h"
#include "server/net/ZevUzizUra.h"
#include "server/search/JsonWriter.h"
#include "server/search/SearchQuery.h"
#include "server/search/SearchResults.h"

namespace {

enum class TSortOrder { Name, Size, Date };

// One line of the listing. Size stays 0 for a folder, so folders sorted by size tie and fall back
// to their names.
struct TListEntry {
    TSharedPlace Place;
    bool IsFolder = false;
    std::int64_t Size = 0;
    std::int64_t Modified = 0;
};

// A missing or empty "sort" means by name; nullopt stands for an unknown value, which
// HandleRequest answers with 400.
std::optional<TSortOrder> SortParam(const THttpRequest& request) {
    const std::string value = request.ParamValue("sort");
    if (value.empty() || value == "name") return TSortOrder::Name;
    if (value == "size") return TSortOrder::Size;
    if (value == "date") return TSortOrder::Date;
    return std::nullopt;
}

// The last step of a place is the entry's own name, so Steps must not be empty; the places built
// here have at least that one step.
const std::string& NameOf(const TListEntry& entry) {
    return entry.Place.Steps.back();
}

// Folders first; then by the order asked for, ties by name (ASCII case
// ignored, then byte by byte, so that the order is always the same).
void SortEntries(std::vector<TListEntry>& entries, TSortOrder order) {
    auto byName = [](const TListEntry& a, const TListEntry& b) {
        const std::string blindA = platform::AsciiLower(NameOf(a)), blindB = platform::AsciiLower(NameOf(b));
        // "a.txt" comes before "B.txt" as case is ignored; "B.txt" comes before "b.txt" because
        // the two tie without case and the byte of "B" is smaller.
        return blindA != blindB ? blindA < blindB : NameOf(a) < NameOf(b);
    };
    std::stable_sort(entries.begin(), entries.end(), [&](const TListEntry& a, const TListEntry& b) {
        // Tested before the order asked for, so folders lead under every sort; when the two
        // differ, the one that is a folder goes first.
        if (a.IsFolder != b.IsFolder) return a.IsFolder;
        if (order == TSortOrder::Size && a.Size != b.Size) return a.Size > b.Size;
        if (order == TSortOrder::Date && a.Modified != b.Modified) return a.Modified > b.Modified;
        return byName(a, b);
    });
}

// The entries of the served folder `served` that may be served themselves.
std::vector<TListEntry> ReadEntries(const TSharedFolders& shared, const std::string& served,
                                    const TSharedPlace& place) {
    std::vector<TListEntry> entries;
    for (const platform::FolderEntry& found : platform::ListFolder(served)) {
        // `served` must be a path ServedPath gave, as ServedEntry relies on it. Its answer only
        // decides whether the entry is listed: the place is built from the name found in the
        // folder, so a link appears under its own name and not its target's.
        if (shared.ServedEntry(served, found.Name).empty()) continue;
        entries.push_back({ChildPlace(place, found.Name), found.IsDirectory, found.IsDirectory ? 0 : found.Size,
                           found.LastWrite.Seconds});
    }
    return entries;
}

// The shared folders that exist, in the order of the configuration.
std::vector<TListEntry> SharedFolderEntries(const TSharedFolders& shared) {
    std::vector<TListEntry> entries;
    for (const TSharedFolders::Root& root : shared.Roots()) {
        const std::optional<platform::FileInfo> facts = platform::FindFile(root.Real);
        // The place starts at the folder as configured, not at its real location, and has a single
        // step, the folder's display name. A folder whose facts cannot be read is still listed,
        // with 0 as its time.
        entries.push_back({TSharedPlace{root.Folder, {SharedFolderName(root.Folder)}}, true, 0,
                           facts ? facts->LastWrite.Seconds : 0});
    }
    return entries;
}

void AddPlace(TJsonDocument& item, const TSharedPlace& place) {
    const std::string path = place.Path();
    item["path"] = platform::AnsiToUtf8(path);
    // The link value is made from the path's own bytes, not from the converted text above, so that
    // it leads back to the same file even when the conversion changes the name.
    item["pathparam"] = EncodeLinkValue(path);
    item["shown"] = place.Shown();
}

TJsonDocument EntryJson(const TListEntry& entry) {
    TJsonDocument item = TJsonDocument::object();
    item["name"] = platform::AnsiToUtf8(NameOf(entry));
    item["folder"] = entry.IsFolder;
    // Folders carry no "size" at all, so a client must not expect the key in each entry.
    if (!entry.IsFolder) item["size"] = entry.Size;
    item["modified"] = entry.Modified;
    AddPlace(item, entry.Place);
    return item;
}

// Each step from the shared folder down to `place`.
TJsonDocument Breadcrumb(const std::optional<TSharedPlace>& place) {
    TJsonDocument steps = TJsonDocument::array();
    // Starts at 1 because a place of no steps has no name to show. Without a place, as for the
    // list of shared folders, the loop ends at once and the array stays empty.
    for (std::size_t i = 1; place && i <= place->Steps.size(); ++i) {
        const TSharedPlace step = place->Upward(i);
        TJsonDocument item = TJsonDocument::object();
        item["name"] = platform::AnsiToUtf8(step.Steps.back());
        AddPlace(item, step);
        steps.push_back(std::move(item));
    }
    return steps;
}

std::string ListJson(const std::optional<TSharedPlace>& place, const std::vector<TListEntry>& entries,
                     const TSearchParams& page, bool enableDownload) {
    TJsonDocument document = TJsonDocument::object();
    document["dir"] = place ? platform::AnsiToUtf8(place->Path()) : std::string();
    document["shown"] = place ? place->Shown() : std::string();
    document["breadcrumb"] = Breadcrumb(place);
    // Clamped at both ends: with 120 entries, a From of -5 becomes 0 and one of 500 becomes 120,
    // which gives an empty page instead of an error.
    const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(std::max(page.From, 0)), entries.size());
    // With 120 entries, From 100 and Count 50, the page runs from 100 to 120 and holds 20 entries.
    const std::size_t to = std::min(entries.size(), from + static_cast<std::size_t>(page.Count));
    // The start after clamping, which may differ from the one asked for.
    document["from"] = from;
    document["count"] = entries.size();
    document["download"] = enableDownload;
    TJsonDocument results = TJsonDocument::array();
    for (std::size_t i = from; i < to; ++i) results.push_back(EntryJson(entries[i]));
    document["results"] = std::move(results);
    return WriteEscapedJson(document, false);
}

}  // namespace

bool TFolderListHandler::MayWait(const THttpRequest& request) const {
    // The same test as at the top of HandleRequest; keep the two alike, so that the requests
    // marked as slow are those answered here.
    return TargetPath(request.URL) == "/list";
}

bool TFolderListHandler::HandleRequest(std::unique_ptr<THttpRequest>& request,
                                       std::unique_ptr<THttpRequest>& response) {
    // For another path the response is left untouched; true below means the request is answered,
    // errors included.
    if (TargetPath(request->URL) != "/list") return false;
    THttpRequest& rs = *response;
    const std::optional<TSortOrder> order = SortParam(*request);
    const std::string format = request->ParamValue("format");
    // Refused before the configuration or the disk is read. An unknown "sort" is refused also for
    // the list of shared folders, which is not sorted.
    if (!order || !(format.empty() || format == "json")) {
        rs.SetStatusCode(400);
        return true;
    }
    // Read for every request, like every setting.
    const TSearchSettings settings = ReadSearchSettings(iniFile_);
    const TSharedFolders shared(settings.Dirs);
    const TSearchParams page = ReadSearchParams(*request, settings.DefaultPageSize);
    const std::string dir = DecodeQueryValue(request->ParamValue("dir"));

    // Stays empty for the list of shared folders; ListJson then writes "dir" and "shown" as empty
    // strings.
    std::optional<TSharedPlace> place;
    std::vector<TListEntry> entries;
    if (dir.empty()) {
        entries = SharedFolderEntries(shared);
    } else {
        // What is not shared looks exactly like what is not there.
        const std::string served = shared.ServedPath(dir);
        // An empty `served` skips the look-up. A path that is not shared, a missing one and a file
        // all leave `place` empty and so meet in the same 404.
        const std::optional<platform::FileInfo> facts = served.empty() ? std::nullopt : platform::FindFile(served);
        if (facts && facts->IsDirectory) place = PlaceOf(shared, served);
        if (!place) {
            rs.SetStatusCode(404);
            return true;
        }
        // Lists the real path that passed the check, not `dir` as sent, so that what is read is
        // what was checked.
        entries = ReadEntries(shared, served, *place);
        SortEntries(entries, *order);
    }
    rs.Content = ListJson(place, entries, page, settings.EnableDownload);
    rs.SetContentType("application/json");
    // The answer depends on the disk and the settings at this moment, so no cache may keep it.
    rs.Headers.SetHeader("Cache-Control", "no-store");
    rs.SetStatusCode(200);
    return true;
}
