/*
 * Turns the configuration and the parameters of an HTTP request into the JSON query for the search
 * application. ReadSearchSettings and ReadSearchParams each fill a plain structure, and
 * BuildQueryDocument joins the two, with SearchFolders deciding which folders the query may cover.
 * Numbers that do not parse and unknown sort orders give way to defaults instead of raising an
 * error. Texts from the structures are converted to UTF-8 as they enter the document.
 */
#include "server/search/SearchQuery.h"

#include <algorithm>
#include <optional>
#include <string_view>

#include "platform/CodePage.h"
#include "platform/PathRules.h"
#include "server/net/TextHelpers.h"
#include "server/net/Url.h"

namespace {

// Text that is no number gives the fallback. The range is not checked here; ReadSearchParams
// limits Count itself.
std::int32_t IntParam(const THttpRequest& request, std::string_view name, std::int32_t fallback) {
    int value = 0;
    return TryStrToInt(request.ParamValue(name), value) ? value : fallback;
}

// A check box of the search form: on exactly when its value is "on".
bool FlagParam(const THttpRequest& request, std::string_view name) {
    return request.ParamValue(name) == "on";
}

// The browser sends texts in UTF-8; one that is not well-formed UTF-8 reads as
// empty.
std::string Utf8Param(const THttpRequest& request, std::string_view name) {
    // The value is decoded first, since only the decoded bytes can be tested for being UTF-8.
    const std::optional<std::u16string> text = platform::Utf8ToUtf16Strict(DecodeQueryValue(request.ParamValue(name)));
    return text ? platform::Utf16ToAnsi(*text) : std::string();
}

// Only the orders the search application knows are passed on.
std::string SortParam(const THttpRequest& request) {
    const std::string value = request.ParamValue("sort");
    return value == "name" || value == "size" || value == "date" ? value : std::string();
}

bool IsSeparator(char c) {
    return platform::PathSeparators.find(c) != std::string_view::npos;
}

// A folder the search application would read as more than this one folder:
// a list separator, a quote, or a "." or ".." step it tidies away.
bool CouldNameOtherFolders(std::string_view folder) {
    if (folder.find_first_of(";\"") != std::string_view::npos) return true;
    std::size_t start = 0;
    // The loop runs one position past the end so that a last step without a separator after it is
    // tested too: in "/srv/.." the ".." is only seen at i = 7, the size of the text.
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && !IsSeparator(folder[i])) continue;
        const std::string_view step = folder.substr(start, i - start);
        if (step == "." || step == "..") return true;
        start = i + 1;
    }
    return false;
}

std::string JoinFolders(const std::vector<std::string>& folders) {
    return JoinList(folders, ";");
}

}  // namespace

TSearchSettings ReadSearchSettings(const ConfigFile* iniFile) {
    TSearchSettings settings;
    if (iniFile == nullptr) return settings;
    const ConfigValues values = iniFile->Values();
    settings.Dirs = values.ReadFolderList(ConfigKeys::Dirs);
    settings.ExcludeDirs = values.ReadFolderList(ConfigKeys::ExcludeDirs);
    settings.DefaultPageSize = values.ReadInt(ConfigKeys::DefaultPageSize);
    settings.EnableDownload = values.ReadFlag(ConfigKeys::EnableDownload);
    return settings;
}

TSearchParams ReadSearchParams(const THttpRequest& request, std::int32_t defaultPageSize) {
    TSearchParams params;
    params.From = IntParam(request, "from", 0);
    params.Count = IntParam(request, "count", defaultPageSize);
    // The lower limit is applied before the upper one, and both hold for the configured default as
    // well: a count of 0 becomes 25, 5000 becomes 1000, and "abc" takes defaultPageSize, which
    // then passes through the same two steps.
    if (params.Count <= 0) params.Count = FallbackPageSize;
    params.Count = std::min(params.Count, MaxPageSize);
    params.Filter = DecodeQueryValue(request.ParamValue("filter"));
    params.AnyWord = FlagParam(request, "anyword");
    params.WholeWords = FlagParam(request, "wholewords");
    params.CaseSensitive = FlagParam(request, "casesensitive");
    params.IncludeDirs = FlagParam(request, "includedirs");
    params.IncludeFiles = FlagParam(request, "includefiles");
    params.Timeout = IntParam(request, "timeout", 1000);
    params.Term = Utf8Param(request, "term");
    params.Json = request.ParamValue("format") == "json";
    params.SortBy = SortParam(request);
    params.Within = Utf8Param(request, "in");
    params.Links = FlagParam(request, "links");
    params.Content = FlagParam(request, "content");
    return params;
}

std::string SearchFolders(const TSearchSettings& settings, const std::string& within) {
    const std::string configured = JoinFolders(settings.Dirs);
    // This test has to come before the path comparison: with "/docs" configured, "/docs/x;/tmp"
    // would reach the application as two folders, so the configured list is sent instead.
    if (within.empty() || CouldNameOtherFolders(within)) return configured;
    // Being below one configured folder is enough. With no folders configured nothing matches, and
    // the result is the empty list whatever was asked for.
    for (const std::string& dir : settings.Dirs)
        if (platform::PathIsAtOrBelow(within, dir)) return within;
    return configured;
}

TJsonDocument BuildQueryDocument(const TSearchSettings& settings, const TSearchParams& params) {
    TJsonDocument query = TJsonDocument::object();
    query[RPC_QUERY_CMD] = RPC_CMD_QUERY;
    query[RPC_QUERY_EXCLUDE_DIRS] = platform::AnsiToUtf8(JoinFolders(settings.ExcludeDirs));
    query[RPC_QUERY_TEXT] = platform::AnsiToUtf8(params.Term);
    query[RPC_QUERY_FILTER] = platform::AnsiToUtf8(params.Filter);
    // The requested folder goes through SearchFolders and is not copied from Within directly; this
    // is what keeps a query inside the configured folders.
    query[RPC_QUERY_DIRS] = platform::AnsiToUtf8(SearchFolders(settings, params.Within));
    query[RPC_QUERY_FROM] = params.From;
    query[RPC_QUERY_COUNT] = params.Count;
    query[RPC_QUERY_ANY_WORD] = params.AnyWord;
    query[RPC_QUERY_WHOLE_WORDS] = params.WholeWords;
    query[RPC_QUERY_INCLUDE_DIRS] = params.IncludeDirs;
    query[RPC_QUERY_INCLUDE_FILES] = params.IncludeFiles;
    query[RPC_QUERY_CASE_SENSITIVE] = params.CaseSensitive;
    // The sort order and the content flag are left out unless they were asked for, while the other
    // flags are sent even when false.
    if (!params.SortBy.empty()) query[RPC_QUERY_SORT_BY] = params.SortBy;
    if (params.Content) query[RPC_QUERY_CONTENT] = true;
    // Hidden entries are never served; the search application leaves them
    // out itself so that its total counts only what can be shown.
    query[RPC_QUERY_SKIP_HIDDEN] = true;
    return query;
}
