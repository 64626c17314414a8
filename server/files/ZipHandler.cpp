// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/ZipHandler.h"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <vector>

#include "common/ConfigKeys.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/FileStream.h"
#include "platform/FolderWalk.h"
#include "server/access/SharedFolders.h"
#include "server/files/SharedPlaces.h"
#include "server/files/ZipStream.h"
#include "server/files/downloadHandler.h"
#include "server/net/HttpFraming.h"
#include "server/net/ZevUzizUra.h"

namespace {

// One path asked for, as served.
struct TZipTarget {
    std::string Served;
    TSharedPlace Place;
    bool IsFolder = false;
    std::int64_t Modified = 0;
    std::int64_t Size = 0;
};

// Why a request gets no archive: the status and a line for the reader.
struct TRefusal {
    int Status = 0;
    std::string Text;
};

// Every value of the query items named `name` (ASCII case ignored), decoded;
// nullopt when there are more than `limit`.
std::optional<std::vector<std::string>> ParamValues(const THttpRequest& request, std::string_view name,
                                                    std::size_t limit) {
    std::vector<std::string> values;
    for (const std::string& item : request.Params) {
        const std::size_t eq = item.find('=');
        if (!SameText(std::string_view(item).substr(0, eq), name)) continue;
        if (values.size() == limit) return std::nullopt;
        values.push_back(DecodeQueryValue(eq == std::string::npos ? std::string() : item.substr(eq + 1)));
    }
    return values;
}

// The paths asked for; a refusal when a parameter is missing or too many,
// or a path may not be served.
std::optional<TRefusal> ReadTargets(const THttpRequest& request, const TSharedFolders& shared,
                                    std::vector<TZipTarget>& targets) {
    const auto files = ParamValues(request, "file", TZipHandler::MaxFiles);
    const auto dirs = ParamValues(request, "dir", 1);
    if (!files || !dirs) return TRefusal{400, "Too many paths asked for at once."};
    if (files->empty() == dirs->empty()) return TRefusal{400, "Give file= (one or more) or dir=."};
    std::unordered_set<std::string> seen;
    for (const std::string& path : dirs->empty() ? *files : *dirs) {
        // What is not shared looks exactly like what is not there.
        const std::string served = path.empty() ? std::string() : shared.ServedPath(path);
        const auto facts = served.empty() ? std::nullopt : platform::FindFile(served);
        const auto place = facts ? PlaceOf(shared, served) : std::nullopt;
        if (!place || (!dirs->empty() && !facts->IsDirectory)) return TRefusal{404, {}};
        if (seen.insert(served).second)
            targets.push_back({served, *place, facts->IsDirectory, facts->LastWrite.Seconds, facts->Size});
    }
    return std::nullopt;
}

// How many leading steps the targets' folders share: names in the archive
// start after them. Targets of different shared folders share none.
std::size_t CommonSteps(const std::vector<TZipTarget>& targets) {
    const TSharedPlace& first = targets.front().Place;
    std::size_t common = first.Steps.size() - 1;
    for (const TZipTarget& target : targets) {
        const TSharedPlace& place = target.Place;
        if (place.Folder != first.Folder) return 0;
        common = std::min(common, place.Steps.size() - 1);
        for (std::size_t i = 0; i < common; ++i)
            if (place.Steps[i] != first.Steps[i]) common = i;
    }
    return common;
}

std::string ArchiveName(const TSharedPlace& place, std::size_t skip) {
    std::string name;
    for (std::size_t i = skip; i < place.Steps.size(); ++i) {
        if (!name.empty()) name += '/';
        name += platform::AnsiToUtf8(place.Steps[i]);
    }
    return name;
}

// Adds the folder `top` and everything below it that may be served, folders
// before their contents. False when more than MaxEntries would be listed.
bool AddFolderTree(const TSharedFolders& shared, const TZipTarget& top, const std::string& topName,
                   std::vector<TZipItem>& items) {
    struct Pending {
        std::string Served, Name;
        std::int64_t Modified;
    };
    std::vector<Pending> stack{{top.Served, topName, top.Modified}};
    std::unordered_set<platform::FolderIdentity, platform::FolderIdentityHash> visited;
    while (!stack.empty()) {
        const Pending folder = std::move(stack.back());
        stack.pop_back();
        platform::FolderIdentity identity;
        std::vector<platform::WalkEntry> entries;
        if (!platform::ReadFolder(folder.Served, false, identity, entries)) continue;
        // A folder met again (a bind mount, a junction) is not walked twice.
        if (!visited.insert(identity).second) continue;
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.Name < b.Name; });
        items.push_back({{}, folder.Name, true, folder.Modified});
        const std::size_t firstBelow = stack.size();
        for (const platform::WalkEntry& entry : entries) {
            const std::string served = shared.ServedEntry(folder.Served, entry.Name);
            if (served.empty()) continue;
            const std::string name = folder.Name + "/" + platform::AnsiToUtf8(entry.Name);
            if (entry.IsFolder) {
                stack.push_back({served, name, entry.Modified});
            } else if (const auto facts = platform::FindFile(served)) {
                // The size of what a link leads to, which the walk does not tell.
                items.push_back({served, name, false, entry.Modified, facts->Size});
            }
            if (items.size() + stack.size() > TZipHandler::MaxEntries) return false;
        }
        // The first subfolder by name is walked next.
        std::reverse(stack.begin() + static_cast<std::ptrdiff_t>(firstBelow), stack.end());
    }
    return true;
}

// The archive's entries in the order asked for; nullopt past MaxEntries.
std::optional<std::vector<TZipItem>> ListItems(const TSharedFolders& shared, const std::vector<TZipTarget>& targets) {
    const std::size_t skip = CommonSteps(targets);
    std::vector<TZipItem> items;
    for (const TZipTarget& target : targets) {
        const std::string name = ArchiveName(target.Place, skip);
        if (!target.IsFolder)
            items.push_back({target.Served, name, false, target.Modified, target.Size});
        else if (!AddFolderTree(shared, target, name, items))
            return std::nullopt;
        if (items.size() > TZipHandler::MaxEntries) return std::nullopt;
    }
    return items;
}

// Opens a file when its turn comes, as "/download" opens it: the checked
// real path, no link that took its place meanwhile.
TZipOpened OpenServedFile(const std::string& served) {
    TZipOpened opened;
    auto file = platform::FileStream::TryOpen(served, platform::FileStream::Links::Refuse);
    if (!file) return opened;
    opened.Modified = file->Facts().LastWrite.Seconds;
    opened.Stream = std::move(file);
    return opened;
}

std::string DownloadName(const THttpRequest& request, const std::vector<TZipTarget>& targets) {
    if (targets.size() == 1 || !request.ParamValue("dir").empty()) return targets.front().Place.Steps.back() + ".zip";
    return std::to_string(targets.size()) + " files.zip";
}

void Refuse(THttpRequest& rs, const TRefusal& refusal) {
    rs.SetStatusCode(refusal.Status);
    if (refusal.Text.empty()) return;
    rs.Content = refusal.Text + "\n";
    rs.SetContentType("text/plain; charset=utf-8");
}

}  // namespace

bool TZipHandler::MayWait(const THttpRequest& request) const {
    return TargetPath(request.URL) == "/zip";
}

bool TZipHandler::HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (TargetPath(request->URL) != "/zip") return false;
    // Read for every request, so that switching downloads off takes effect at once.
    if (iniFile_ && !iniFile_->ReadFlag(ConfigKeys::EnableDownload)) return false;
    THttpRequest& rs = *response;
    const TSharedFolders shared = TSharedFolders::Read(iniFile_);
    std::vector<TZipTarget> targets;
    if (const auto refusal = ReadTargets(*request, shared, targets)) {
        Refuse(rs, *refusal);
        return true;
    }
    std::optional<std::vector<TZipItem>> items = ListItems(shared, targets);
    if (!items) {
        Refuse(rs, {400, "Too many files for one archive."});
        return true;
    }
    TZipOptions options;
    options.LocalOffsetSeconds = -static_cast<std::int64_t>(platform::ZoneBiasMinutes()) * 60;
    // The archive is made anew for every request, from files that may have
    // changed between two: a part of one joined to a part of another would
    // look whole. So it is always sent whole.
    request->Headers.RemoveHeader("Range");
    rs.Headers.SetHeader("Accept-Ranges", "none");
    // Chunked coding lets a file that vanished or changed size before its
    // turn be left out of a whole archive; a run sent short of its chunk head
    // (a file that shrank while sent) ends the connection without the last
    // chunk. HTTP/1.0 has no chunked coding: there the length, known from
    // the listing, is announced, and any such change ends the connection
    // short of it. Either way a client never takes a broken archive for whole.
    const bool chunked = ParseHttpVersion(request->Protocol) != THttpVersion::Http10;
    options.FixedLength = !chunked;
    rs.ContentStream = std::make_unique<TZipStream>(std::move(*items), OpenServedFile, options);
    if (chunked) rs.Options.insert(THttpOption::Chunked);
    rs.Headers.Add("Content-disposition: " + TDownloadHandler::AttachmentDisposition(DownloadName(*request, targets)));
    rs.SetContentType("application/zip");
    rs.Headers.SetHeader("X-Content-Type-Options", "nosniff");
    rs.Headers.SetHeader("Cache-Control", "no-store");
    rs.SetStatusCode(200);
    return true;
}
