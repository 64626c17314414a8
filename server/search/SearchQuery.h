#pragma once
// The query of a search: the search settings and the request's parameters,
// and the query document they make for the search application.

#include <cstdint>
#include <string>
#include <vector>

#include "common/ConfigKeys.h"
#include "common/QuarnelProtocol.h"
#include "common/vireon_util.h"
#include "server/net/HttpRequest.h"
#include "server/search/JsonWriter.h"

// Page size used when "count" is 0 or less.
constexpr std::int32_t FallbackPageSize = 25;
// The largest page: every item is looked up and held in memory twice over.
constexpr std::int32_t MaxPageSize = 1000;

// The search settings, read from the configuration file for every search.
struct TSearchSettings {
    // "dirs"; the handler puts the shared folders in its place, which are the
    // user's standard folders while it is empty.
    std::vector<std::string> Dirs;
    std::vector<std::string> ExcludeDirs;                                // "excludedirs"
    std::int32_t DefaultPageSize = ConfigKeys::DefaultPageSize.Default;  // "defaultpagesize"
    bool EnableDownload = ConfigKeys::EnableDownload.Default;            // "enabledownload"
};

// What a search request asks for. Texts are in the system code page.
struct TSearchParams {
    std::int32_t From = 0;
    std::int32_t Count = FallbackPageSize;  // at least 1, at most MaxPageSize
    std::string Filter;
    bool AnyWord = false;
    bool WholeWords = false;
    bool CaseSensitive = false;
    bool IncludeDirs = false;
    bool IncludeFiles = false;
    std::int32_t Timeout = 1000;  // milliseconds; the low 16 bits are used
    std::string Term;
    bool Json = false;  // "format" is "json"
    // "sort": "name", "size" or "date", sent as "SortBy"; anything else is
    // ignored and the application keeps its own order.
    std::string SortBy;
    // "in": a folder to search below instead of the configured ones.
    std::string Within;
    // "links" is "on": the JSON answer says whether downloads are on
    // ("download") and links every item to its download ("filelink").
    bool Links = false;
    // "content" is "on": the words are searched inside the documents.
    bool Content = false;
};

// Section "settings" of the file; without a file the defaults apply.
TSearchSettings ReadSearchSettings(const ConfigFile* iniFile);
// The parameters of the request's Params (names matched without regard to
// case, the first match counts).
TSearchParams ReadSearchParams(const THttpRequest& request, std::int32_t defaultPageSize);
// The folders a search is limited to, joined with ";": `within` when it is a
// folder at or below one of the settings' folders, else those folders. A
// folder that could name others (";", quotes, "." or ".." steps) never widens
// the search.
std::string SearchFolders(const TSearchSettings& settings, const std::string& within);
// The query document sent to the search application.
TJsonDocument BuildQueryDocument(const TSearchSettings& settings, const TSearchParams& params);
