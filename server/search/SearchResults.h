#pragma once
// The results of a search: the search application's answer read, cut to what
// the shared folders admit, completed from the files themselves, and rendered
// as JSON or as an HTML fragment.
//
// Texts taken out of the JSON documents or put into them go through the
// system code page where the program handles them (paths, the HTML fragment).

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "common/Exceptions.h"
#include "common/QuarnelProtocol.h"
#include "platform/UserLocale.h"
#include "server/access/SharedFolders.h"
#include "server/search/JsonWriter.h"

// The search application's answer cannot be completed: it is not JSON, or not
// an object with an array "results".
VIREON_DECLARE_ERROR(ESearchAnswerError, Exception);

// What makes a file link work on its own: the query text to append to the
// download link of a path (the path as the download handler opens it).
using TFileLinkSigner = std::function<std::string(std::string_view path)>;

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
// Of a search inside documents, after CompleteResults: "content" tells
// whether the application searched inside the documents (its "Content"; false
// when it answered a name search), and each item's "Snippet" and "Marks"
// become "snippet" and "marks". Marks are [start, length] pairs in UTF-16
// code units of the snippet; those out of order, overlapping or outside it
// are dropped. Without contentAsked only the items' members are renamed.
void TakeContentMembers(TJsonDocument& document, bool contentAsked);
// The completed document as indented, escaped JSON.
std::string RenderJson(const TJsonDocument& document);
// The summary line and the table of results as one line of HTML in UTF-8.
// The line shows the page's items counted from 1 ("0 to 0" for an empty
// page), never past a numeric "count".
// With downloads enabled every item gets its "filelink" and its name links to
// it. An item's "snippet" shows under its name, its "marks" as <mark>. Every
// inserted text is HTML-escaped.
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

// The JSON body of a "/find" that found no search application to start: what
// is missing and where the server and its configuration file are.
std::string NotInstalledAnswer(const std::string& serverFolder, const std::string& configPath);
