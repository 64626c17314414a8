#include "server/search/quarnelRequestHandler.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/winmsg.h"
#include "server/net/ZevUzizUra.h"
#include "server/search/ProcessCommunicator.h"
#include "server/search/QuarnelLauncher.h"

namespace {

// ---- request -------------------------------------------------------------------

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
    for (std::size_t i = 0; i <= folder.size(); ++i) {
        if (i < folder.size() && !IsSeparator(folder[i])) continue;
        const std::string_view step = folder.substr(start, i - start);
        if (step == "." || step == "..") return true;
        start = i + 1;
    }
    return false;
}

std::string JoinFolders(const std::vector<std::string>& folders) {
    std::string joined;
    for (std::size_t i = 0; i < folders.size(); ++i) {
        if (i > 0) joined += ';';
        joined += folders[i];
    }
    return joined;
}

// ---- the escaping writer ----------------------------------------------------------

constexpr char kLowerHex[] = "0123456789abcdef";

void AppendUnitEscape(std::string& out, std::uint32_t unit) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kLowerHex[(unit >> shift) & 0xF];
}

// Decodes the UTF-8 sequence at s[i] (advancing i); a byte that starts no
// well-formed sequence gives U+FFFD.
std::uint32_t NextCodePoint(std::string_view s, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned char c = byte(i);
    std::size_t length = 0;
    std::uint32_t cp = 0, minimum = 0;
    if (c < 0x80) {
        ++i;
        return c;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, cp = c & 0x1F, minimum = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, cp = c & 0x0F, minimum = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, cp = c & 0x07, minimum = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + length > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += length;
    return cp;
}

void AppendEscapedString(std::string& out, std::string_view text) {
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const std::uint32_t cp = NextCodePoint(text, i);
        if ((cp >= '0' && cp <= '9') || (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z')) {
            out += static_cast<char>(cp);
            continue;
        }
        switch (cp) {
        case '"': out += "\\\""; continue;
        case '\\': out += "\\\\"; continue;
        case '/': out += "\\/"; continue;
        case '\b': out += "\\b"; continue;
        case '\t': out += "\\t"; continue;
        case '\n': out += "\\n"; continue;
        case '\f': out += "\\f"; continue;
        case '\r': out += "\\r"; continue;
        default: break;
        }
        if (cp >= 0x10000) {  // a pair of UTF-16 surrogates
            const std::uint32_t v = cp - 0x10000;
            AppendUnitEscape(out, 0xD800 + (v >> 10));
            AppendUnitEscape(out, 0xDC00 + (v & 0x3FF));
        } else {
            AppendUnitEscape(out, cp);
        }
    }
    out += '"';
}

void AppendNewLine(std::string& out, bool indented, int depth) {
    if (!indented) return;
    out += '\n';
    out.append(static_cast<std::size_t>(depth) * 2, ' ');
}

void AppendJson(std::string& out, const TJsonDocument& value, bool indented, int depth) {
    switch (value.type()) {
    case TJsonDocument::value_t::object: {
        if (value.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
            if (!first) out += ',';
            first = false;
            AppendNewLine(out, indented, depth + 1);
            AppendEscapedString(out, it.key());
            out += indented ? ": " : ":";
            AppendJson(out, it.value(), indented, depth + 1);
        }
        AppendNewLine(out, indented, depth);
        out += '}';
        return;
    }
    case TJsonDocument::value_t::array: {
        if (value.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const TJsonDocument& element : value) {
            if (!first) out += ',';
            first = false;
            AppendNewLine(out, indented, depth + 1);
            AppendJson(out, element, indented, depth + 1);
        }
        AppendNewLine(out, indented, depth);
        out += ']';
        return;
    }
    case TJsonDocument::value_t::string: AppendEscapedString(out, value.get_ref<const std::string&>()); return;
    default:
        // Numbers, true, false and null: the library writes them the same
        // in every locale.
        out += value.dump();
        return;
    }
}

// The text a member stands for in the HTML fragment: strings as they are,
// numbers in decimal, nothing for a missing member.
std::string MemberText(const TJsonDocument& holder, const char* name) {
    if (!holder.is_object()) return {};
    auto it = holder.find(name);
    if (it == holder.end()) return {};
    const TJsonDocument& value = *it;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    if (value.is_structured()) return WriteEscapedJson(value, false);
    return value.dump();
}

// Fills a template: each "%name%" becomes the HTML-escaped text of that member
// (in the system code page); "%filelink%" is a link value made only of bytes
// that need no escaping and goes in as it is.
std::string FillTemplate(std::string_view pattern, const TJsonDocument& holder) {
    std::string out;
    std::size_t pos = 0;
    while (pos < pattern.size()) {
        const std::size_t open = pattern.find('%', pos);
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, open - pos));
        const std::string name(pattern.substr(open + 1, close - open - 1));
        const std::string text = platform::Utf8ToAnsi(MemberText(holder, name.c_str()));
        out += name == "filelink" ? text : HtmlEscape(text);
        pos = close + 1;
    }
    return out;
}

constexpr char kSummaryPattern[] = "<div id=\"summary\">Total Results: <span>%count%</span>, showing <span>";
constexpr char kLinkedRowPattern[] =
    "<tr><td><a href=\"%filelink%\" target=\"_blank\">%file%</a></td><td>%dir%</td><td>%sizestr%</td>"
    "<td>%timestr%</td></tr>";
constexpr char kPlainRowPattern[] = "<tr><td>%file%</td><td>%dir%</td><td>%sizestr%</td><td>%timestr%</td></tr>";

void SetFileLink(TJsonDocument& item, const TFileLinkSigner& signer) {
    if (!item.is_object()) return;
    const std::string target =
        platform::Utf8ToAnsi(MemberText(item, "dir")) + platform::Utf8ToAnsi(MemberText(item, "file"));
    item["filelink"] = "/download?file=" + EncodeLinkValue(target) + (signer ? signer(target) : std::string());
}

const TJsonDocument::array_t* ResultsOf(const TJsonDocument& document) {
    if (!document.is_object()) return nullptr;
    auto it = document.find("results");
    return it != document.end() && it->is_array() ? it->get_ptr<const TJsonDocument::array_t*>() : nullptr;
}

// The first and last of a page's `count` items among all, counted from 1 and
// never past a numeric "count"; 0 and 0 when none of them is left to show.
std::pair<std::int64_t, std::int64_t> ShownRange(const TJsonDocument& document, std::int32_t from, std::size_t count) {
    const std::int64_t first = std::max<std::int64_t>(from, 0) + 1;
    std::int64_t last = first + static_cast<std::int64_t>(count) - 1;
    const auto total = document.find("count");
    if (total != document.end() && total->is_number_integer()) last = std::min(last, total->get<std::int64_t>());
    if (last < first) return {0, 0};
    return {first, last};
}

}  // namespace

// ---- the request -------------------------------------------------------------------

TSearchSettings ReadSearchSettings(const ConfigFile* iniFile) {
    TSearchSettings settings;
    if (iniFile == nullptr) return settings;
    const ConfigValues values = iniFile->Values();
    settings.Dirs = values.ReadFolderList("settings", "dirs");
    settings.ExcludeDirs = values.ReadFolderList("settings", "excludedirs");
    settings.DefaultPageSize = values.ReadInt("settings", "defaultpagesize", 25);
    settings.EnableDownload = values.ReadFlag("settings", "enabledownload", true);
    return settings;
}

TSearchParams ReadSearchParams(const THttpRequest& request, std::int32_t defaultPageSize) {
    TSearchParams params;
    params.From = IntParam(request, "from", 0);
    params.Count = IntParam(request, "count", defaultPageSize);
    if (params.Count <= 0) params.Count = FALLBACK_PAGE_SIZE;
    params.Count = std::min(params.Count, MAX_PAGE_SIZE);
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
    return params;
}

std::string SearchFolders(const TSearchSettings& settings, const std::string& within) {
    const std::string configured = JoinFolders(settings.Dirs);
    if (within.empty() || CouldNameOtherFolders(within)) return configured;
    for (const std::string& dir : settings.Dirs)
        if (platform::PathIsAtOrBelow(within, dir)) return within;
    return configured;
}

TJsonDocument BuildQueryDocument(const TSearchSettings& settings, const TSearchParams& params) {
    TJsonDocument query = TJsonDocument::object();
    query["cmd"] = RPC_CMD_QUERY;
    query["ExcludeDir"] = platform::AnsiToUtf8(JoinFolders(settings.ExcludeDirs));
    query["QueryStr"] = platform::AnsiToUtf8(params.Term);
    query["QueryFilter"] = platform::AnsiToUtf8(params.Filter);
    query["QueryDir"] = platform::AnsiToUtf8(SearchFolders(settings, params.Within));
    query["QueryFrom"] = params.From;
    query["QueryCount"] = params.Count;
    query["SpaceOr"] = params.AnyWord;
    query["WholeWords"] = params.WholeWords;
    query["IncludeDir"] = params.IncludeDirs;
    query["IncludeFiles"] = params.IncludeFiles;
    query["CaseSensitive"] = params.CaseSensitive;
    if (!params.SortBy.empty()) query["SortBy"] = params.SortBy;
    // Hidden entries are never served; the search application leaves them
    // out itself so that its total counts only what can be shown.
    query["SkipHidden"] = true;
    return query;
}

std::string WriteEscapedJson(const TJsonDocument& document, bool indented) {
    std::string out;
    AppendJson(out, document, indented, 0);
    return out;
}

TSearchOutcome RunQueryExchange(const TSearchSettings& settings, const TSearchParams& params, std::string& answer) {
    TSearchOutcome outcome = SEARCH_OK;
    try {
        TCommunicator endpoint;
        endpoint.SetName(ClientEndpointName(endpoint));
        // A later delivery replaces an earlier one.
        endpoint.OnData = [&answer](TCommunicator&, const std::string&, const std::vector<std::uint8_t>& bytes) {
            answer.assign(bytes.begin(), bytes.end());
        };
        if (!endpoint.PeerExists(RPC_SERVER_NAME)) {
            // With nothing to start the answer says so at once; no window can
            // take the query.
            if (!StartSearchApplication()) return SEARCH_NOT_INSTALLED;
            // This search fails either way; it only gets the application going
            // for the next one. The query still goes out.
            outcome = SEARCH_STARTED;
        }
        const TJsonDocument query = BuildQueryDocument(settings, params);
        const std::uint32_t start = platform::TickCount();
        const std::string text = WriteEscapedJson(query, false);  // ASCII: the same in every code page
        if (!endpoint.SendText(RPC_SERVER_NAME, text)) {
            outcome = SEARCH_NOT_DELIVERED;
        } else if (!endpoint.WaitForAnswer(start,
                                           static_cast<std::uint16_t>(static_cast<std::uint32_t>(params.Timeout)))) {
            outcome = SEARCH_NO_ANSWER;
        }
    } catch (const std::exception&) {
        outcome = SEARCH_ERROR;
    }
    return outcome;
}

bool TQuarnelRequestHandler::HandleRequest(std::unique_ptr<THttpRequest>& request,
                                           std::unique_ptr<THttpRequest>& response) {
    if (TargetPath(request->URL) != "/find") return false;

    // Read for every search, so that an edited file counts from the next one.
    TSearchSettings settings = ReadSearchSettings(iniFile_);
    const TSharedFolders shared(settings.Dirs);
    settings.Dirs = shared.Folders();
    const TSearchParams params = ReadSearchParams(*request, settings.DefaultPageSize);
    std::string answer = R"({"results":[],"count":0})";
    // With nothing shared the search application, which would read no folder
    // as every folder, is not asked.
    const TSearchOutcome outcome = settings.Dirs.empty() ? SEARCH_OK : RunQueryExchange(settings, params, answer);
    if (outcome != SEARCH_OK) {
        // Still a 404 for every peer; the page reads why from the JSON body.
        if (outcome == SEARCH_NOT_INSTALLED && params.Json) {
            response->Content = NotInstalledAnswer(std::string(platform::PathFolder(platform::OwnExecutablePath())),
                                                   iniFile_ ? iniFile_->Path() : std::string());
            response->SetContentType("application/json");
        }
        response->SetStatusCode(404);
        return true;
    }
    TJsonDocument document = ParseAnswer(answer);
    DropUnsharedResults(document, shared);
    CompleteResults(document);
    if (params.Json) {
        if (params.Links) AddDownloadLinks(document, settings.EnableDownload, signer_);
        response->Content = RenderJson(document);
        response->SetContentType("application/json");
    } else {
        response->Content = RenderHtml(document, params.From, settings.EnableDownload, signer_);
        response->SetContentType("text/html; charset=utf-8");
    }
    response->SetStatusCode(200);
    return true;
}

// ---- the results -------------------------------------------------------------------

TJsonDocument ParseAnswer(const std::string& answer) {
    bool tooDeep = false;
    // The parser itself does not recurse; what is nested deeper is dropped
    // as it is read, and the answer refused.
    const auto limitDepth = [&tooDeep](int depth, TJsonDocument::parse_event_t event, TJsonDocument&) {
        const bool opens =
            event == TJsonDocument::parse_event_t::object_start || event == TJsonDocument::parse_event_t::array_start;
        if (opens && depth >= MaxAnswerDepth) tooDeep = true;
        return !tooDeep;
    };
    TJsonDocument document = TJsonDocument::parse(platform::AnsiToUtf8(answer), limitDepth, false);
    if (document.is_discarded()) throw ESearchAnswerError("The search application's answer is not JSON");
    if (tooDeep) throw ESearchAnswerError("The search application's answer is nested too deeply");
    return document;
}

std::pair<std::string, std::string> SplitDirFile(std::string_view path) {
    return {std::string(platform::PathFolder(path)), std::string(platform::PathFileName(path))};
}

namespace {

// One lookup gives a result's size and time alike.
std::optional<platform::FileInfo> FindResultFile(const std::string& path) {
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return platform::FindFile(path);
}

TLastWriteTime LastWriteTimeOf(const std::optional<platform::FileInfo>& info) {
    TLastWriteTime result;
    if (!info) return result;
    const std::optional<platform::LocalDateTime> local = platform::ToLocalDateTime(info->LastWrite);
    if (!local) return result;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", local->Year, local->Month, local->Day,
                  local->Hour, local->Minute, local->Second);
    result.Found = true;
    result.Local = *local;
    result.Text = text;
    return result;
}

std::int64_t SizeOf(const std::optional<platform::FileInfo>& info) {
    return info && !info->IsDirectory ? info->Size : 0;
}

}  // namespace

TLastWriteTime GetLastWriteTime(const std::string& path) {
    return LastWriteTimeOf(FindResultFile(path));
}

std::int64_t GetFileSizeByName(const std::string& path) {
    return SizeOf(FindResultFile(path));
}

std::string SizeToText(std::int64_t size) {
    std::int64_t unit = 1024;
    const char* name = "KB";
    if (size >= 1073741824) {
        unit = 1073741824;
        name = "GB";
    } else if (size >= 1048576) {
        unit = 1048576;
        name = "MB";
    }
    // Hundredths of the unit, rounded half away from zero, in integers so that
    // no binary fraction tips a half the wrong way.
    const bool negative = size < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(size) : static_cast<std::uint64_t>(size);
    const auto u = static_cast<std::uint64_t>(unit);
    const std::uint64_t hundredths = magnitude / u * 100 + (magnitude % u * 200 + u) / (2 * u);
    const std::uint64_t whole = hundredths / 100, fraction = hundredths % 100;
    std::string text = (negative && hundredths != 0 ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        text += platform::UserDecimalSeparator();
        text += static_cast<char>('0' + fraction / 10);
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text + " " + name;
}

std::int64_t LocalTimeToSeconds(const platform::LocalDateTime& local) {
    std::int64_t seconds =
        DaysFromCivil(local.Year, static_cast<unsigned>(local.Month), static_cast<unsigned>(local.Day)) * 86400 +
        local.Hour * 3600 + local.Minute * 60 + local.Second;
    // Milliseconds round to the nearest second, a half to the even one.
    if (local.Milliseconds > 500 || (local.Milliseconds == 500 && seconds % 2 != 0)) ++seconds;
    return seconds;
}

std::string EncodeLinkValue(std::string_view bytes) {
    return PercentEncode(bytes, [](unsigned char c) {
        static constexpr std::string_view kReserved = "\"#%&+<>[\\]^_`{|}~";
        return c > 0x20 && c < 0x7F && kReserved.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::size_t DropUnsharedResults(TJsonDocument& document, const TSharedFolders& shared) {
    if (ResultsOf(document) == nullptr) return 0;
    TJsonDocument& results = document["results"];
    const std::size_t before = results.size();
    TJsonDocument kept = TJsonDocument::array();
    for (TJsonDocument& item : results) {
        const auto name = item.is_object() ? item.find("FileName") : item.end();
        if (name != item.end() && name->is_string() &&
            shared.MayServe(platform::Utf8ToAnsi(name->get_ref<const std::string&>())))
            kept.push_back(std::move(item));
    }
    results = std::move(kept);
    const std::size_t dropped = before - results.size();
    auto total = document.find("count");
    if (dropped > 0 && total != document.end() && total->is_number_integer()) {
        const std::int64_t left = total->get<std::int64_t>() - static_cast<std::int64_t>(dropped);
        *total = std::max<std::int64_t>(left, 0);
    }
    return dropped;
}

void CompleteResults(TJsonDocument& document) {
    if (ResultsOf(document) == nullptr)
        throw ESearchAnswerError("The search application's answer has no list of results");
    TJsonDocument& results = document["results"];
    const std::size_t count = results.size();
    for (std::size_t i = 0; i < count; ++i) {
        try {
            TJsonDocument& item = results[i];
            if (!item.is_object()) continue;  // nothing to complete
            const std::string path = platform::Utf8ToAnsi(MemberText(item, "FileName"));
            auto [dir, file] = SplitDirFile(path);
            const std::optional<platform::FileInfo> info = FindResultFile(path);
            const TLastWriteTime written = LastWriteTimeOf(info);
            const std::int64_t size = SizeOf(info);
            item.erase("FileName");
            item["file"] = platform::AnsiToUtf8(file);
            item["dir"] = platform::AnsiToUtf8(dir);
            item["size"] = size;
            item["sizestr"] = platform::AnsiToUtf8(SizeToText(size));
            const std::string timeText = written.Found ? written.Text : std::string();
            item["timestr"] = platform::AnsiToUtf8(timeText);
            item["time"] = timeText.empty() ? 0 : LocalTimeToSeconds(written.Local);
        } catch (const std::exception&) {
            // This item stays as far as it got; the others are still completed.
        }
    }
}

std::string RenderJson(const TJsonDocument& document) {
    return WriteEscapedJson(document, true);
}

std::string RenderHtml(TJsonDocument& document, std::int32_t from, bool enableDownload,
                       const TFileLinkSigner& signer) {
    if (ResultsOf(document) == nullptr)
        throw ESearchAnswerError("The search application's answer has no list of results");
    TJsonDocument& results = document["results"];
    const std::size_t count = results.size();
    // Assembled in the system code page, as every text of the program is.
    std::string html = FillTemplate(kSummaryPattern, document);
    const auto [first, last] = ShownRange(document, from, count);
    html += std::to_string(first);
    html += "</span>  to <span>";
    html += std::to_string(last);
    html += "</span></div>";
    html += "<table width=100%>";
    html += "<tr><th>Filename</th><th>Directory</th><th>Filesize</th><th>Last Write Time</th></tr>";
    for (std::size_t i = 0; i < count; ++i) {
        TJsonDocument& item = results[i];
        if (enableDownload) {
            SetFileLink(item, signer);
            html += FillTemplate(kLinkedRowPattern, item);
        } else {
            html += FillTemplate(kPlainRowPattern, item);
        }
    }
    html += "</table>";
    return platform::AnsiToUtf8(html);
}

void AddDownloadLinks(TJsonDocument& document, bool enableDownload, const TFileLinkSigner& signer) {
    if (ResultsOf(document) == nullptr) return;
    document["download"] = enableDownload;
    if (!enableDownload) return;
    for (TJsonDocument& item : document["results"]) SetFileLink(item, signer);
}

std::string NotInstalledAnswer(const std::string& serverFolder, const std::string& configPath) {
    TJsonDocument answer = TJsonDocument::object();
    answer["error"] = "The search application Quarnel is not installed";
    answer["code"] = "notinstalled";
    answer["serverdir"] = platform::AnsiToUtf8(serverFolder);
    answer["config"] = platform::AnsiToUtf8(configPath);
    return WriteEscapedJson(answer, true);
}
