#include "server/files/fileRequestHandler.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "platform/AsciiText.h"
#include "platform/CodePage.h"
#include "platform/FileSystem.h"
#include "platform/PathRules.h"
#include "platform/Process.h"
#include "platform/UserDateTime.h"
#include "server/net/ZevUzizUra.h"

namespace {

constexpr const char* NotFoundText = "Not found.";

// Tried in this order in a folder whose URL ends with "/".
constexpr std::array<const char*, 4> DefaultDocuments = {"index.html", "index.htm", "default.htm", "default.html"};

bool IsSeparator(char c) {
    return platform::PathSeparators.find(c) != std::string_view::npos;
}

std::string WithTrailingSlash(std::string path) {
    if (path.empty() || !IsSeparator(path.back())) path += '/';
    return path;
}

std::string DefaultRoot() {
    return std::string(platform::PathFolder(platform::OwnExecutablePath())) + "webroot/";
}

// ASCII case folded, then byte order, so that the order is total.
bool NameLess(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto ca = static_cast<unsigned char>(platform::AsciiLower(a[i]));
        const auto cb = static_cast<unsigned char>(platform::AsciiLower(b[i]));
        if (ca != cb) return ca < cb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::string ListingTimeText(const platform::FileTime& lastWrite) {
    // File dates have a resolution of two seconds.
    const std::int64_t seconds = lastWrite.Seconds - (((lastWrite.Seconds % 2) + 2) % 2);
    std::string text = platform::UserFileDateText(static_cast<std::time_t>(seconds));
    std::string result;
    for (char c : text) {
        if (c == ' ')
            result += "&nbsp;";
        else
            result += c;
    }
    return result;
}

// RFC 3986 unreserved characters: all that stands unencoded in a link.
bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The decoded path of a request target below the root: the absolute form's
// scheme and authority ("scheme://host:port/a/b" is "a/b"), leading
// separators and "./" removed (so that "//host/share" cannot name a share).
std::string RelativeTargetPath(const std::string& targetPath) {
    std::string path = targetPath;
    UrlDecode(path);
    const std::size_t scheme = path.find("://");
    if (scheme != std::string::npos && scheme <= 6) {
        path.erase(0, scheme + 3);
        const std::size_t slash = path.find('/');
        if (slash != std::string::npos) path.erase(0, slash + 1);
    }
    for (;;) {
        if (!path.empty() && IsSeparator(path[0]))
            path.erase(0, 1);
        else if (path.size() >= 2 && path[0] == '.' && IsSeparator(path[1]))
            path.erase(0, 2);
        else
            break;
    }
    return path;
}

}  // namespace

// ---- free functions ------------------------------------------------------------

bool NormalizePath(std::string& path) {
    const bool trailingSlash = !path.empty() && IsSeparator(path.back());
    std::vector<std::string> segments;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of(platform::PathSeparators, start);
        if (end == std::string::npos) end = path.size();
        std::string segment = path.substr(start, end - start);
        start = end + 1;
        if (segment.empty() || segment == ".") continue;
        if (segment == "..") {
            if (segments.empty()) return false;
            segments.pop_back();
            continue;
        }
        // A name the system would read as another one ("a.txt." as "a.txt",
        // "C:", "a.txt::$DATA", "NUL") is no name below the root.
        if (!platform::IsLiteralFileName(segment)) return false;
        segments.push_back(std::move(segment));
    }
    std::string result;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        if (i > 0) result += '/';
        result += segments[i];
    }
    if (trailingSlash && !result.empty()) result += '/';
    path = std::move(result);
    return true;
}

std::string FormatSize(std::int64_t size) {
    constexpr double KB = 1024.0;
    constexpr double MB = 1048576.0;
    constexpr double GB = 1073741824.0;
    char buf[64];
    const double value = static_cast<double>(size);
    if (size <= 1024)
        std::snprintf(buf, sizeof buf, "%.0f %s", value, " b");
    else if (size <= 1048576)
        std::snprintf(buf, sizeof buf, "%.1f %s", value / KB, "kb");
    else if (size <= 1073741824)
        std::snprintf(buf, sizeof buf, "%.1f %s", value / MB, "Mb");
    else if (size <= std::int64_t{1024} * 1073741824)
        std::snprintf(buf, sizeof buf, "%.1f %s", value / GB, "Gb");
    else
        std::snprintf(buf, sizeof buf, "%.1f %s", value / (1024.0 * GB), "Tb");
    return buf;
}

// ---- TFileRequestHandler -----------------------------------------------------------

TFileRequestHandler::TFileRequestHandler() : root_(DefaultRoot()) {}

TFileRequestHandler::TFileRequestHandler(std::string root) : root_(WithTrailingSlash(std::move(root))) {}

bool TFileRequestHandler::HandleRequest(std::unique_ptr<THttpRequest>& request,
                                        std::unique_ptr<THttpRequest>& response) {
    THttpRequest& rs = *response;
    if (ServeSmallFile(request->URL, rs)) return true;
    std::string localPath;
    int status = 0;
    std::string body;
    std::unique_ptr<platform::FileStream> opened;
    ProcessPath(request->URL, localPath, status, body, &opened);
    rs.SetStatusCode(status);
    if (status == 302) {
        rs.Redirect(localPath);
    } else if (opened) {
        if (!KeepSmallFile(request->URL, localPath, *opened, rs)) rs.ServeFile(localPath, std::move(opened));
    } else if (!localPath.empty()) {
        rs.ServeFile(localPath);
    } else if (!body.empty()) {
        rs.Content = body;
        rs.SetContentType("text/html");
    }
    return true;
}

namespace {

// The key of a target in the cache of small files: the name without the
// query. A target ending in "/" names a folder, whose default document
// depends on which of them exist, so it is never kept.
std::string SmallFileKey(const std::string& target) {
    std::string key = target.substr(0, target.find('?'));
    if (!key.empty() && key.back() == '/') key.clear();
    return key;
}

void ServeBytes(THttpRequest& response, const std::string& localPath, const TSmallFileCache::File& file) {
    response.ServeContent(localPath, file.Info.LastWrite, std::make_unique<platform::StringStream>(file.Bytes));
}

}  // namespace

bool TFileRequestHandler::ServeSmallFile(const std::string& target, THttpRequest& response) {
    const std::string key = SmallFileKey(target);
    if (key.empty()) return false;
    const auto file = smallFiles_.Find(key, root_);
    if (!file) return false;
    ServeBytes(response, file->Path, *file);
    return true;
}

bool TFileRequestHandler::KeepSmallFile(const std::string& target, const std::string& localPath,
                                        platform::FileStream& opened, THttpRequest& response) {
    const std::string key = SmallFileKey(target);
    if (key.empty()) return false;
    const auto file = smallFiles_.Keep(key, localPath, root_, opened);
    if (!file) return false;
    ServeBytes(response, localPath, *file);
    return true;
}

bool TFileRequestHandler::LookUp(const std::string& path, bool& isDirectory,
                                 std::unique_ptr<platform::FileStream>* opened) const {
    std::string name = path;
    while (!name.empty() && IsSeparator(name.back())) name.pop_back();
    // Never a pattern, and never a name the file system would cut short.
    if (name.empty() || name.find_first_of(std::string_view("*?\0", 3)) != std::string::npos) return false;
    // A symbolic link may point anywhere: only what really lies below the
    // document root is served.
    const auto info = platform::FindFileInside(name, root_, opened);
    if (!info) return false;
    isDirectory = info->IsDirectory;
    return true;
}

void TFileRequestHandler::ProcessPath(const std::string& target, std::string& localPath, int& status, std::string& body,
                                      std::unique_ptr<platform::FileStream>* opened) {
    // The query is no part of the name ("/index.html?v=2" is index.html);
    // only a redirect passes it on.
    const std::size_t queryAt = target.find('?');
    const std::string targetPath = target.substr(0, queryAt);
    const std::string query = queryAt == std::string::npos ? std::string() : target.substr(queryAt);

    auto notFound = [&] {
        localPath.clear();
        body = NotFoundText;
        status = 404;
    };

    std::string path = RelativeTargetPath(targetPath);
    if (path.empty()) {
        localPath = root_;
    } else {
        if (!NormalizePath(path)) return notFound();
        localPath = root_ + path;
    }

    bool isDirectory = false;
    if (!LookUp(localPath, isDirectory, opened)) return notFound();

    if (!isDirectory) {
        while (localPath.size() > 1 && IsSeparator(localPath.back())) localPath.pop_back();
        status = 200;
        return;
    }
    if (targetPath.empty() || targetPath.back() != '/') {
        status = 302;
        localPath = targetPath + "/" + query;
        return;
    }
    localPath = WithTrailingSlash(localPath);
    if (FindDefaultDocument(localPath, opened)) {
        status = 200;
    } else if (ListDirectory(targetPath, localPath, body)) {
        localPath.clear();
        status = 200;
    } else {
        notFound();
    }
}

bool TFileRequestHandler::FindDefaultDocument(std::string& dirPath, std::unique_ptr<platform::FileStream>* opened) {
    for (const char* name : DefaultDocuments) {
        const std::string candidate = dirPath + name;
        bool isDirectory = false;
        if (LookUp(candidate, isDirectory, opened) && !isDirectory) {
            dirPath = candidate;
            return true;
        }
    }
    return false;
}

bool TFileRequestHandler::ListDirectory(const std::string& target, const std::string& dirPath, std::string& body) {
    if (!AllowListing) return false;

    std::vector<platform::FolderEntry> dirs;
    std::vector<platform::FolderEntry> files;
    for (auto& entry : platform::ListFolder(dirPath)) (entry.IsDirectory ? dirs : files).push_back(std::move(entry));
    auto byName = [](const platform::FolderEntry& a, const platform::FolderEntry& b) {
        return NameLess(a.Name, b.Name);
    };
    std::sort(dirs.begin(), dirs.end(), byName);
    std::sort(files.begin(), files.end(), byName);

    // Names are file-system bytes in the system code page; the page is UTF-8.
    // A name goes into a link percent-encoded and into the text HTML-escaped, so
    // that no name can become markup.
    auto link = [](const std::string& name) {
        // A name that has no UTF-8 form is linked by its own bytes, which the
        // path decoding then leaves as they are.
        const std::string utf8 = platform::AnsiToUtf8(name);
        return PercentEncode(platform::Utf8ToAnsi(utf8, '@') == name ? utf8 : name, IsUnreserved);
    };
    auto text = [](const std::string& name) { return HtmlEscape(platform::AnsiToUtf8(name)); };

    std::vector<std::string> lines;
    lines.push_back("<html><head>");
    lines.push_back(
        "<style type=\"text/css\">\r\n"
        "img { border: 0; padding: 0 2px; vertical-align: text-bottom; }\r\n"
        "td  { font-family: monospace; padding: 2px 3px; text-align: right; vertical-align: bottom; "
        "white-space: pre; }\r\n"
        "td:first-child { text-align: left; padding: 2px 10px 2px 3px; }\r\n"
        "table { border: 0; }\r\n"
        "a.symlink { font-style: italic; }\r\n"
        "</style>");
    lines.push_back("</head><body>");
    lines.push_back("Listing of " + HtmlEscape(target) + "<br><hr>");
    if (target != "/") lines.push_back("<a href=\"..\">Up to higher level directory</a><br>");
    lines.push_back("<br>");
    lines.push_back("<table>");
    for (const auto& d : dirs)
        lines.push_back("<tr><td><a href=\"" + link(d.Name) + "/\">" + text(d.Name) + "</a><td>(DIR)<td></tr>");
    for (const auto& f : files)
        lines.push_back("<tr><td><a href=\"" + link(f.Name) + "\">" + text(f.Name) + "</a><td>" + FormatSize(f.Size) +
                        "<td>" + ListingTimeText(f.LastWrite) + "</tr>");
    lines.push_back("</table>");
    lines.push_back("</body></html>");

    body.clear();
    for (const auto& line : lines) body += line + "\r\n";
    return true;
}
