/*
 * Turns the search application's answer into JSON or an HTML fragment, changing one parsed
 * document in place step by step. DropUnsharedResults has to run before CompleteResults, because
 * it judges items by the file name member that CompleteResults replaces with "file" and "dir".
 * Links are built from those two, and RenderHtml reads snippets under the names TakeContentMembers
 * gives them, so both steps come before rendering. An answer without a list of results raises an
 * error in CompleteResults and RenderHtml, while the other steps on the list leave it alone.
 */
#include "server/search/SearchResults.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>
#include <vector>

#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/Process.h"
#include "server/net/DateTime.h"
#include "server/net/HtmlEscape.h"
#include "server/net/Url.h"

namespace {

// The text a member stands for in the HTML fragment: strings as they are,
// numbers in decimal, nothing for a missing member.
std::string MemberText(const TJsonDocument& holder, const char* name) {
    if (!holder.is_object()) return {};
    auto it = holder.find(name);
    if (it == holder.end()) return {};
    const TJsonDocument& value = *it;
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    // Arrays and objects are written out as JSON text; the line below handles numbers and
    // booleans, so 42 gives "42" and true gives "true".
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
        // A missing opening sign makes close npos as well, so one test covers both cases and the
        // rest of the pattern, a single "%" included, is copied unchanged.
        const std::size_t close = open == std::string_view::npos ? open : pattern.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(pattern.substr(pos));
            break;
        }
        out.append(pattern.substr(pos, open - pos));
        const std::string name(pattern.substr(open + 1, close - open - 1));
        const std::string text = platform::Utf8ToAnsi(MemberText(holder, name.c_str()));
        out += name == "filelink" ? text : HtmlEscape(text);
        // The scan goes on in the pattern and not in the inserted text, so a file called "%dir%"
        // is shown by that name and not replaced again.
        pos = close + 1;
    }
    return out;
}

// The pattern ends inside an open span; RenderHtml appends the first and last numbers and closes
// it.
constexpr char SummaryPattern[] = "<div id=\"summary\">Total Results: <span>%count%</span>, showing <span>";
// The name has to stay in the first cell, since RenderHtml puts the snippet before the first cell
// end it finds. A literal percent sign in a pattern would open a placeholder.
constexpr char LinkedRowPattern[] =
    "<tr><td><a href=\"%filelink%\" target=\"_blank\">%file%</a></td><td>%dir%</td><td>%sizestr%</td>"
    "<td>%timestr%</td></tr>";
constexpr char PlainRowPattern[] = "<tr><td>%file%</td><td>%dir%</td><td>%sizestr%</td><td>%timestr%</td></tr>";

// "dir" still ends in its separator, so joining it to "file" restores the full path: "/srv/" and
// "a b.txt" give "/download?file=/srv/a%20b.txt". The signer receives the path before encoding,
// and an empty signer adds nothing. FillTemplate inserts the link unescaped, so the signer's text
// must be fit for a quoted HTML attribute.
void SetFileLink(TJsonDocument& item, const TFileLinkSigner& signer) {
    if (!item.is_object()) return;
    const std::string target =
        platform::Utf8ToAnsi(MemberText(item, "dir")) + platform::Utf8ToAnsi(MemberText(item, "file"));
    item["filelink"] = "/download?file=" + EncodeLinkValue(target) + (signer ? signer(target) : std::string());
}

// Null means that the document is no object or has no array of results. The pointer is read-only,
// so callers that change items use it as a test and then reach the array through the document.
const TJsonDocument::array_t* ResultsOf(const TJsonDocument& document) {
    if (!document.is_object()) return nullptr;
    auto it = document.find(RPC_ANSWER_RESULTS);
    return it != document.end() && it->is_array() ? it->get_ptr<const TJsonDocument::array_t*>() : nullptr;
}

// The first and last of a page's `count` items among all, counted from 1 and
// never past a numeric "count"; 0 and 0 when none of them is left to show.
std::pair<std::int64_t, std::int64_t> ShownRange(const TJsonDocument& document, std::int32_t from, std::size_t count) {
    // With from 20 and 10 items the range is 21 to 30; a total of 25 cuts it to 21 to 25, and a
    // total of 20 leaves nothing, which gives 0 and 0. A negative from counts as 0.
    const std::int64_t first = std::max<std::int64_t>(from, 0) + 1;
    std::int64_t last = first + static_cast<std::int64_t>(count) - 1;
    const auto total = document.find(RPC_ANSWER_COUNT);
    if (total != document.end() && total->is_number_integer()) last = std::min(last, total->get<std::int64_t>());
    if (last < first) return {0, 0};
    return {first, last};
}

// One lookup gives a result's size and time alike.
std::optional<platform::FileInfo> FindResultFile(const std::string& path) {
    // System calls end a path at its first zero byte, so such a name could be looked up as a
    // different, shorter one; it counts as not found.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    return platform::FindFile(path);
}

// A missing file and a time that cannot be converted end alike: Found stays false and Text empty,
// which CompleteResults turns into an empty "timestr" and a "time" of 0.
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
    // A folder and a missing file both give 0, so the size alone does not tell them apart.
    return info && !info->IsDirectory ? info->Size : 0;
}

// The marks of a snippet that are sound: [start, length] pairs of integers,
// each after the one before and inside the snippet's `units` code units.
std::vector<std::pair<std::size_t, std::size_t>> SoundMarks(const TJsonDocument& marks, std::size_t units) {
    std::vector<std::pair<std::size_t, std::size_t>> sound;
    if (!marks.is_array()) return sound;
    std::size_t end = 0;
    for (const TJsonDocument& mark : marks) {
        if (!mark.is_array() || mark.size() != 2 || !mark[0].is_number_unsigned() || !mark[1].is_number_unsigned())
            continue;
        const auto start = mark[0].get<std::uint64_t>(), length = mark[1].get<std::uint64_t>();
        // start is compared with units first, so the subtraction cannot wrap, and start + length
        // is not computed before it is known to fit. With 10 units, [2,3] is kept and ends at 5,
        // [4,2] is dropped for overlapping it, and [5,6] is dropped because only 5 units are left.
        if (start < end || length == 0 || start > units || length > units - start) continue;
        sound.emplace_back(static_cast<std::size_t>(start), static_cast<std::size_t>(length));
        // Only a kept mark moves the end, so a dropped one does not rule out those after it.
        end = static_cast<std::size_t>(start + length);
    }
    return sound;
}

// The item's snippet as HTML (in the system code page): escaped, the marked
// parts in <mark>; empty without a snippet.
std::string SnippetHtml(const TJsonDocument& item) {
    const auto snippet = item.find("snippet");
    if (snippet == item.end() || !snippet->is_string()) return {};
    const std::u16string text = platform::Utf8ToUtf16Lenient(snippet->get_ref<const std::string&>());
    // Marks count UTF-16 units of the raw text, so each part is cut out first and converted and
    // escaped afterwards. Escaping the whole snippet first would shift the positions, as "&" alone
    // grows to five characters.
    const auto part = [&](std::size_t from, std::size_t to) {
        return HtmlEscape(platform::Utf16ToAnsi(std::u16string_view(text).substr(from, to - from)));
    };
    const auto marks = item.find("marks");
    // A null document is no array, so an item without marks yields no marks and its snippet is
    // shown in one piece.
    const TJsonDocument none;
    std::string html = "<div class=\"snippet\">";
    std::size_t at = 0;
    for (const auto& [start, length] : SoundMarks(marks == item.end() ? none : *marks, text.size())) {
        html += part(at, start) + "<mark>" + part(start, start + length) + "</mark>";
        at = start + length;
    }
    return html + part(at, text.size()) + "</div>";
}

// Moves an item's member to a new name, at the end of the item.
void Rename(TJsonDocument& item, const char* from, const char* to) {
    const auto it = item.find(from);
    if (it == item.end()) return;
    // The value is moved out before the erase, which would leave the iterator invalid.
    TJsonDocument value = std::move(*it);
    item.erase(from);
    item[to] = std::move(value);
}

}  // namespace

TJsonDocument ParseAnswer(const std::string& answer) {
    bool tooDeep = false;
    // The parser itself does not recurse; what is nested deeper is dropped
    // as it is read, and the answer refused.
    const auto limitDepth = [&tooDeep](int depth, TJsonDocument::parse_event_t event, TJsonDocument&) {
        const bool opens =
            event == TJsonDocument::parse_event_t::object_start || event == TJsonDocument::parse_event_t::array_start;
        // The outermost array or object opens at depth 0, so the 64th level opens at 63 and is
        // accepted, while a 65th opens at 64 and sets the flag. From then on the callback refuses
        // everything.
        if (opens && depth >= MaxAnswerDepth) tooDeep = true;
        return !tooDeep;
    };
    // The last argument turns exceptions off; a syntax error then shows as a discarded document.
    TJsonDocument document = TJsonDocument::parse(platform::AnsiToUtf8(answer), limitDepth, false);
    if (document.is_discarded()) throw ESearchAnswerError("The search application's answer is not JSON");
    // Dropping levels is no syntax error for the parser, so without this test a cut document would
    // pass as the whole answer.
    if (tooDeep) throw ESearchAnswerError("The search application's answer is nested too deeply");
    return document;
}

std::pair<std::string, std::string> SplitDirFile(std::string_view path) {
    return {std::string(platform::PathFolder(path)), std::string(platform::PathFileName(path))};
}

TLastWriteTime GetLastWriteTime(const std::string& path) {
    return LastWriteTimeOf(FindResultFile(path));
}

std::int64_t GetFileSizeByName(const std::string& path) {
    return SizeOf(FindResultFile(path));
}

std::string SizeToText(std::int64_t size) {
    std::int64_t unit = 1024;
    const char* name = "KB";
    // The unit is chosen before rounding, so 1048575 bytes read "1024 KB" and not "1 MB". Smaller
    // sizes stay in KB: 512 bytes give "0.5 KB".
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
    // Negating in unsigned arithmetic is defined for the lowest 64-bit value too, where negating
    // the signed number would overflow.
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(size) : static_cast<std::uint64_t>(size);
    const auto u = static_cast<std::uint64_t>(unit);
    // Whole units and remainder are scaled apart, because multiplying a large size directly could
    // overflow. For 5000000 bytes the unit is 1048576: 4 whole units give 400, the remainder
    // 805696 gives 77, and 477 hundredths read "4.77 MB".
    const std::uint64_t hundredths = magnitude / u * 100 + (magnitude % u * 200 + u) / (2 * u);
    const std::uint64_t whole = hundredths / 100, fraction = hundredths % 100;
    // The sign is left out when the amount rounds to zero, so -1 gives "0 KB" and not "-0 KB".
    std::string text = (negative && hundredths != 0 ? "-" : "") + std::to_string(whole);
    if (fraction != 0) {
        text += platform::UserDecimalSeparator();
        text += static_cast<char>('0' + fraction / 10);
        // A final zero is not written: 150 hundredths give "1.5", while 105 keep both digits as
        // "1.05".
        if (fraction % 10 != 0) text += static_cast<char>('0' + fraction % 10);
    }
    return text + " " + name;
}

std::int64_t LocalTimeToSeconds(const platform::LocalDateTime& local) {
    // No time zone is applied: 1970-01-02 00:00:01 gives 86401 on any host. In the rounding below,
    // 500 milliseconds after second 7 give 8, and after second 8 they stay at 8; testing the
    // remainder against zero also covers odd seconds before 1970, where it is -1.
    std::int64_t seconds =
        DaysFromCivil(local.Year, static_cast<unsigned>(local.Month), static_cast<unsigned>(local.Day)) * 86400 +
        local.Hour * 3600 + local.Minute * 60 + local.Second;
    // Milliseconds round to the nearest second, a half to the even one.
    if (local.Milliseconds > 500 || (local.Milliseconds == 500 && seconds % 2 != 0)) ++seconds;
    return seconds;
}

// The function passed in tells which bytes stay as they are. "%", "&" and "+" have a meaning of
// their own in a query, so "a+b&c" becomes "a%2Bb%26c", while "/" stays readable. The double quote
// is encoded as well, which FillTemplate relies on when it puts the link into an attribute.
std::string EncodeLinkValue(std::string_view bytes) {
    return PercentEncode(bytes, [](unsigned char c) {
        static constexpr std::string_view Reserved = "\"#%&+<>[\\]^_`{|}~";
        return c > 0x20 && c < 0x7F && Reserved.find(static_cast<char>(c)) == std::string_view::npos;
    });
}

std::size_t DropUnsharedResults(TJsonDocument& document, const TSharedFolders& shared) {
    if (ResultsOf(document) == nullptr) return 0;
    TJsonDocument& results = document[RPC_ANSWER_RESULTS];
    const std::size_t before = results.size();
    TJsonDocument kept = TJsonDocument::array();
    for (TJsonDocument& item : results) {
        // For an item that is no object the end iterator stands in, so it fails the test below and
        // is dropped like one without a file name.
        const auto name = item.is_object() ? item.find(RPC_ANSWER_FILE_NAME) : item.end();
        if (name != item.end() && name->is_string() &&
            shared.MayServe(platform::Utf8ToAnsi(name->get_ref<const std::string&>())))
            kept.push_back(std::move(item));
    }
    results = std::move(kept);
    const std::size_t dropped = before - results.size();
    auto total = document.find(RPC_ANSWER_COUNT);
    if (dropped > 0 && total != document.end() && total->is_number_integer()) {
        // Only items of this page can be taken off: a count of 120 with 3 dropped becomes 117. The
        // floor of 0 covers a count smaller than the number dropped.
        const std::int64_t left = total->get<std::int64_t>() - static_cast<std::int64_t>(dropped);
        *total = std::max<std::int64_t>(left, 0);
    }
    return dropped;
}

void CompleteResults(TJsonDocument& document) {
    if (ResultsOf(document) == nullptr)
        throw ESearchAnswerError("The search application's answer has no list of results");
    TJsonDocument& results = document[RPC_ANSWER_RESULTS];
    const std::size_t count = results.size();
    for (std::size_t i = 0; i < count; ++i) {
        // The try block sits inside the loop so that one failing item does not cost the rest of
        // the page.
        try {
            TJsonDocument& item = results[i];
            if (!item.is_object()) continue;  // nothing to complete
            const std::string path = platform::Utf8ToAnsi(MemberText(item, RPC_ANSWER_FILE_NAME));
            auto [dir, file] = SplitDirFile(path);
            // A result whose file is no longer found stays in the list, with size 0, an empty
            // "timestr" and a "time" of 0.
            const std::optional<platform::FileInfo> info = FindResultFile(path);
            const TLastWriteTime written = LastWriteTimeOf(info);
            const std::int64_t size = SizeOf(info);
            // The full path has been taken out and split by now; from here on it is held only as
            // "dir" and "file".
            item.erase(RPC_ANSWER_FILE_NAME);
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

void TakeContentMembers(TJsonDocument& document, bool contentAsked) {
    if (ResultsOf(document) == nullptr) return;
    const auto content = document.find(RPC_ANSWER_CONTENT);
    // Comparing with true gives false for a member of another type instead of raising an error.
    // The value is read before the erase below, which ends the iterator's use.
    const bool searchedContent = content != document.end() && *content == true;
    if (content != document.end()) document.erase(RPC_ANSWER_CONTENT);
    if (contentAsked) document["content"] = searchedContent;
    for (TJsonDocument& item : document[RPC_ANSWER_RESULTS]) {
        if (!item.is_object()) continue;
        Rename(item, RPC_ANSWER_SNIPPET, "snippet");
        Rename(item, RPC_ANSWER_MARKS, "marks");
        const auto snippet = item.find("snippet");
        if (snippet == item.end() || !snippet->is_string()) {
            // Marks mean nothing without their snippet, so both go. Erasing a name that is absent
            // does nothing.
            item.erase("snippet");
            item.erase("marks");
            continue;
        }
        // The length comes from the same lenient conversion that SnippetHtml uses, so marks
        // accepted here also fit when the HTML is made.
        const std::size_t units = platform::Utf8ToUtf16Lenient(snippet->get_ref<const std::string&>()).size();
        const auto marks = item.find("marks");
        TJsonDocument sound = TJsonDocument::array();
        if (marks != item.end())
            for (const auto& [start, length] : SoundMarks(*marks, units)) sound.push_back({start, length});
        // An item with a snippet gets an array of marks in any case, an empty one if none was
        // sound.
        item["marks"] = std::move(sound);
    }
}

std::string RenderJson(const TJsonDocument& document) {
    return WriteEscapedJson(document, true);
}

std::string RenderHtml(TJsonDocument& document, std::int32_t from, bool enableDownload, const TFileLinkSigner& signer) {
    if (ResultsOf(document) == nullptr)
        throw ESearchAnswerError("The search application's answer has no list of results");
    TJsonDocument& results = document[RPC_ANSWER_RESULTS];
    const std::size_t count = results.size();
    // Assembled in the system code page, as every text of the program is.
    std::string html = FillTemplate(SummaryPattern, document);
    const auto [first, last] = ShownRange(document, from, count);
    html += std::to_string(first);
    html += "</span>  to <span>";
    html += std::to_string(last);
    html += "</span></div>";
    html += "<table width=100%>";
    html += "<tr><th>Filename</th><th>Directory</th><th>Filesize</th><th>Last Write Time</th></tr>";
    for (std::size_t i = 0; i < count; ++i) {
        TJsonDocument& item = results[i];
        // The link has to be set before the row is filled, because the template reads it from the
        // item. It remains in the document afterwards.
        if (enableDownload) SetFileLink(item, signer);
        std::string row = FillTemplate(enableDownload ? LinkedRowPattern : PlainRowPattern, item);
        // Under the name: the first cell's end, as escaped texts hold no tag.
        row.insert(row.find("</td>"), SnippetHtml(item));
        html += row;
    }
    html += "</table>";
    // The conversion covers the whole text once, so a piece appended as UTF-8 above would be
    // converted twice.
    return platform::AnsiToUtf8(html);
}

void AddDownloadLinks(TJsonDocument& document, bool enableDownload, const TFileLinkSigner& signer) {
    if (ResultsOf(document) == nullptr) return;
    document["download"] = enableDownload;
    if (!enableDownload) return;
    // SetFileLink reads "dir" and "file", so CompleteResults must have run; before it, the links
    // would carry an empty path.
    for (TJsonDocument& item : document[RPC_ANSWER_RESULTS]) SetFileLink(item, signer);
}

std::string NotInstalledAnswer(const std::string& serverFolder, const std::string& configPath) {
    TJsonDocument answer = TJsonDocument::object();
    answer[RPC_ANSWER_ERROR] = "The search application Quarnel is not installed";
    answer["code"] = "notinstalled";
    // Both paths arrive in the system code page and are converted, as the document holds UTF-8.
    answer["serverdir"] = platform::AnsiToUtf8(serverFolder);
    answer["config"] = platform::AnsiToUtf8(configPath);
    return WriteEscapedJson(answer, true);
}
