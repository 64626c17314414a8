#pragma once
// The search request handler ("/find"): turns the request and the search
// settings into a query document, hands it to the search application over the
// window-message channel (starting the application when it is not running),
// completes the files of its answer with their sizes and times and renders them
// as JSON or as an HTML fragment.
//
// JSON documents are held as nlohmann::ordered_json, whose strings are UTF-8;
// texts taken out of them or put into them go through the system code page
// where the program handles them (paths, the HTML fragment).

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/ConfigKeys.h"
#include "common/Exceptions.h"
#include "common/QuarnelProtocol.h"
#include "common/vireon_util.h"
#include "platform/UserLocale.h"
#include "server/access/SharedFolders.h"
#include "server/routing/RequestHandlerIntf.h"

using TJsonDocument = nlohmann::ordered_json;

// The search application's answer cannot be completed: it is not JSON, or not
// an object with an array "results".
VIREON_DECLARE_ERROR(ESearchAnswerError, Exception);

// Page size used when "count" is 0 or less.
constexpr std::int32_t FALLBACK_PAGE_SIZE = 25;
// The largest page: every item is looked up and held in memory twice over.
constexpr std::int32_t MAX_PAGE_SIZE = 1000;

// ---- the request -------------------------------------------------------------

// The search settings, read from the configuration file for every search.
struct TSearchSettings {
    // "dirs"; the handler puts the shared folders in its place, which are the
    // user's standard folders while it is empty.
    std::vector<std::string> Dirs;
    std::vector<std::string> ExcludeDirs;  // "excludedirs"
    std::int32_t DefaultPageSize = ConfigKeys::DefaultPageSize.Default;  // "defaultpagesize"
    bool EnableDownload = ConfigKeys::EnableDownload.Default;            // "enabledownload"
};

// What a search request asks for. Texts are in the system code page.
struct TSearchParams {
    std::int32_t From = 0;
    std::int32_t Count = FALLBACK_PAGE_SIZE;  // at least 1, at most MAX_PAGE_SIZE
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

// Writes a document as JSON in which every character but ASCII letters and
// digits is escaped, so the text is pure ASCII: compact (no whitespace between
// tokens) or with line breaks and indentation.
std::string WriteEscapedJson(const TJsonDocument& document, bool indented);

// What makes a file link work on its own: the query text to append to the
// download link of a path (the path as the download handler opens it).
using TFileLinkSigner = std::function<std::string(std::string_view path)>;

class TQuarnelRequestHandler : public IRequestHandler {
public:
    TQuarnelRequestHandler() = default;

    // The server's configuration file; not owned. Set once before the server
    // starts listening.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }
    // Signs every file link of the answers. Set once before the server starts.
    void SetLinkSigner(TFileLinkSigner signer) { signer_ = std::move(signer); }

    // Takes every request whose path is exactly "/find" and answers it: 200
    // with the results, or 404 without a body when the search application
    // could not be asked or did not answer in time. Only the shared folders
    // are searched (with nothing shared nothing is asked and nothing found),
    // and what the shared folders do not admit is left out of the answer. Raises ESearchAnswerError
    // when its answer cannot be completed, which ends the connection without a
    // response.
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "quarnel"; }

private:
    const ConfigFile* iniFile_ = nullptr;
    TFileLinkSigner signer_;
};

// The JSON body of a "/find" that found no search application to start: what
// is missing and where the server and its configuration file are.
std::string NotInstalledAnswer(const std::string& serverFolder, const std::string& configPath);

// Outcomes of one query exchange; only SEARCH_OK is a success.
enum TSearchOutcome : int {
    SEARCH_OK = 0,             // answered in time
    SEARCH_NO_ANSWER = 1,      // delivered, no answer within the time limit
    SEARCH_STARTED = 2,        // the application was missing and has been started
    SEARCH_NOT_DELIVERED = 3,  // no window, not accepted in time, or refused
    SEARCH_NOT_INSTALLED = 9,  // the application was missing and no executable was found: nothing was sent
    SEARCH_ERROR = 99,         // something failed on the way
};

// Sends the query and waits for the answer on the calling thread. `answer`
// receives the bytes the application sent back (system code page).
TSearchOutcome RunQueryExchange(const TSearchSettings& settings, const TSearchParams& params, std::string& answer);

// ---- the results ---------------------------------------------------------------

// Parses the answer bytes (system code page). Raises ESearchAnswerError when
// they are not JSON, or nested deeper than MaxAnswerDepth.
TJsonDocument ParseAnswer(const std::string& answer);
// Arrays and objects inside each other, counting the document itself: the
// writer recurses once for each.
constexpr int MaxAnswerDepth = 64;

// Removes from "results" every item whose "FileName" the shared folders do
// not admit (or that names no file), and takes their number off a numeric
// "count", so that the total stays that of what may be shown. Returns how many
// items went; 0 when there is no array "results".
std::size_t DropUnsharedResults(TJsonDocument& document, const TSharedFolders& shared);

// Completes every item of "results" in place: "FileName" gives way to "file",
// "dir", "size", "sizestr", "timestr" and "time". Raises ESearchAnswerError
// when the document is not an object with an array "results"; an item that
// fails is left as far as it got.
void CompleteResults(TJsonDocument& document);
// The completed document as indented, escaped JSON.
std::string RenderJson(const TJsonDocument& document);
// The summary line and the table of results as one line of HTML in UTF-8.
// The line shows the page's items counted from 1 ("0 to 0" for an empty
// page), never past a numeric "count".
// With downloads enabled every item gets its "filelink" and its name links to
// it. Every inserted text is HTML-escaped.
std::string RenderHtml(TJsonDocument& document, std::int32_t from, bool enableDownload,
                       const TFileLinkSigner& signer = {});
// For the JSON answer that asks for links: "download" tells whether downloads
// are on, and while they are every item gets the "filelink" of the HTML rows.
void AddDownloadLinks(TJsonDocument& document, bool enableDownload, const TFileLinkSigner& signer = {});

// Splits a path after its last folder separator ("/" on Linux; "\" or ":" on
// Windows): the folder with the separator, and the name.
std::pair<std::string, std::string> SplitDirFile(std::string_view path);

struct TLastWriteTime {
    bool Found = false;
    platform::LocalDateTime Local;
    std::string Text;  // "yyyy-mm-dd hh:nn:ss"
};
TLastWriteTime GetLastWriteTime(const std::string& path);
// Size in bytes; 0 for a folder or when nothing is found.
std::int64_t GetFileSizeByName(const std::string& path);
// "0 KB", "1.5 KB", "4.77 MB", "1 GB": two decimals at most, with the decimal
// separator of the user's locale.
std::string SizeToText(std::int64_t size);
// Seconds since 1970-01-01 00:00:00 on the same local clock, rounded to the
// nearest second (a half to the even neighbour).
std::int64_t LocalTimeToSeconds(const platform::LocalDateTime& local);
// Percent-encodes the bytes that cannot stand in a link's query value
// (controls, blanks, bytes from 0x7F and "\"#%&+<>[\\]^_`{|}~").
std::string EncodeLinkValue(std::string_view bytes);
