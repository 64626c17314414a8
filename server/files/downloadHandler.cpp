#include "server/files/downloadHandler.h"

#include <memory>

#include "common/ConfigKeys.h"
#include "platform/CodePage.h"
#include "platform/FileInfo.h"
#include "platform/FileStream.h"
#include "platform/Process.h"
#include "server/access/CrossOrigin.h"
#include "server/access/SharedFolders.h"
#include "server/net/ZevUzizUra.h"

namespace {

// RFC 9110 token characters.
bool IsTokenChar(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~': return true;
    default: return false;
    }
}

// RFC 8187 attr-char, what may stand unencoded in an extended parameter
// value: a token character other than "*", "'" and "%".
bool IsAttrChar(unsigned char c) {
    return IsTokenChar(c) && c != '*' && c != '\'' && c != '%';
}

// A Content-Disposition value of `kind` with the file-name parameters.
std::string Disposition(const std::string& kind, const std::string& fileName) {
    bool plain = !fileName.empty();
    for (char c : fileName)
        // Some clients percent-decode a plain file name: "%" goes the safe way.
        if (!IsTokenChar(static_cast<unsigned char>(c)) || c == '%') plain = false;
    if (plain) return kind + "; filename=" + fileName;

    std::string fallback;
    for (char ch : fileName) {
        const auto c = static_cast<unsigned char>(ch);
        // Printable ASCII stays; what cannot stand in a quoted string does not.
        fallback += (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '%') ? ch : '_';
    }
    return kind + "; filename=\"" + fallback + "\"; filename*=UTF-8''" +
           PercentEncode(platform::AnsiToUtf8(fileName), IsAttrChar);
}

}  // namespace

std::string TDownloadHandler::AttachmentDisposition(const std::string& fileName) {
    return Disposition("attachment", fileName);
}

std::string TDownloadHandler::InlineDisposition(const std::string& fileName) {
    return Disposition("inline", fileName);
}

bool TDownloadHandler::SandboxesShownType(std::string_view type) {
    // The browser's player fetches the media again from the document's origin,
    // which the sandbox makes opaque, and then plays nothing. Sound and video
    // carry no script.
    return !type.starts_with("audio/") && !type.starts_with("video/");
}

bool TDownloadHandler::HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (TargetPath(request->URL) != "/download") return false;
    // Read for every download, so that switching downloads off or on takes
    // effect at once.
    if (iniFile_ && !iniFile_->ReadFlag(ConfigKeys::EnableDownload)) return false;

    THttpRequest& rs = *response;
    const std::string fileName = DecodeQueryValue(request->ParamValue("file"));
    // What is not shared looks exactly like what is not there; the shared
    // folders are read anew like every setting.
    const std::string served = TSharedFolders::Read(iniFile_).ServedPath(fileName);
    if (served.empty()) {
        rs.SetStatusCode(404);
        return true;
    }
    // The path that was checked is opened, and no link that took the place
    // of its last name meanwhile is followed. Opened first: the open file
    // tells its own size and date, and only a failed open needs a look at
    // the name.
    std::unique_ptr<platform::FileStream> stream =
        platform::FileStream::TryOpen(served, platform::FileStream::Links::Refuse);
    if (!stream) {
        // A file that is there but cannot be opened is typically locked or
        // denied to the server's user.
        const auto info = platform::FindFile(served);
        rs.SetStatusCode(!info || info->IsDirectory ? 404 : 401);
        return true;
    }
    const platform::FileInfo facts = stream->Facts();
    rs.ContentStream = std::move(stream);
    rs.Headers.Add("Content-length:" + std::to_string(facts.Size));
    const std::string shownName(platform::PathFileName(fileName));
    const bool shown = DecodeQueryValue(request->ParamValue("inline")) == "1";
    rs.Headers.Add("Content-disposition: " + (shown ? InlineDisposition(shownName) : AttachmentDisposition(shownName)));
    const std::string type = MimeTypeOf(shownName);
    rs.SetContentType(type);
    // The type is the server's word: a browser must not guess script or HTML
    // from a file's bytes.
    rs.Headers.SetHeader("X-Content-Type-Options", "nosniff");
    if (SandboxesShownType(type)) AddContentSecurityPolicy(rs, "sandbox");
    // The file's date lets a client ask whether its copy is current
    // (If-Modified-Since) or resume safely (If-Range).
    rs.Headers.SetHeader("Last-Modified", FormatHttpDate(false, FileTimeToDateTime(facts.LastWrite)));
    rs.SetStatusCode(200);
    return true;
}
