// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/thumbnailHandler.h"

#include "common/ConfigKeys.h"
#include "platform/FileStream.h"
#include "server/access/SharedFolders.h"
#include "server/net/HttpConditions.h"
#include "server/net/ZevUzizUra.h"
#include "server/net/udebug.h"

namespace {

constexpr const char* Path = "/thumb";
constexpr const char* CacheControl = "private, max-age=86400";

// The whole file, when it is no larger than `limit`.
std::optional<std::string> ReadAll(platform::FileStream& file, std::int64_t limit) {
    const std::int64_t size = file.Size();
    if (size < 0 || size > limit) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    std::int64_t done = 0;
    while (done < size) {
        const std::int64_t got = file.Read(bytes.data() + done, size - done);
        if (got <= 0) break;
        done += got;
    }
    bytes.resize(static_cast<std::size_t>(done));
    return bytes;
}

void AnswerJpeg(THttpRequest& rs, std::string jpeg) {
    rs.Content = std::move(jpeg);
    rs.SetContentType("image/jpeg");
    rs.Headers.SetHeader("X-Content-Type-Options", "nosniff");
    rs.SetStatusCode(200);
}

}  // namespace

TThumbnailHandler::TThumbnailHandler(std::shared_ptr<TThumbnailCache> cache, TThumbnailLimits limits)
    : cache_(std::move(cache)), limits_(limits) {}

bool TThumbnailHandler::MayWait(const THttpRequest& request) const {
    return TargetPath(request.URL) == Path;
}

std::optional<int> TThumbnailHandler::ParseSize(const std::string& text) {
    if (text.empty()) return DefaultSize;
    // Digits only: no sign, space or exponent slips through.
    if (text.size() > 3 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int size = std::stoi(text);
    if (size < 1 || size > MaxSize) return std::nullopt;
    return size;
}

bool TThumbnailHandler::HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) {
    if (TargetPath(request->URL) != Path) return false;
    if (iniFile_ && !iniFile_->ReadFlag(ConfigKeys::EnableDownload)) return false;

    THttpRequest& rs = *response;
    const std::optional<int> size = ParseSize(DecodeQueryValue(request->ParamValue("size")));
    if (!size) {
        rs.SetStatusCode(400);
        return true;
    }
    // As /download: what is not shared looks like what is not there, and the
    // path that was checked is opened without following a new link.
    const std::string served = TSharedFolders::Read(iniFile_).ServedPath(DecodeQueryValue(request->ParamValue("file")));
    std::unique_ptr<platform::FileStream> file =
        served.empty() ? nullptr : platform::FileStream::TryOpen(served, platform::FileStream::Links::Refuse);
    rs.SetStatusCode(404);
    if (!file) return true;

    const std::string key = TThumbnailCache::Key(served, *size, file->Facts());
    const std::string etag = "\"" + key + "\"";
    // The engine's own rules answer a matching If-None-Match with 412, as
    // for changes; for a GET of a thumbnail the client's copy is current.
    if (EntityTagMatches(request->Headers.GetHeader("If-None-Match"), etag)) {
        rs.SetStatusCode(304);
    } else {
        std::optional<std::string> jpeg = MakeOrFind(key, *file, *size);
        if (!jpeg) return true;
        AnswerJpeg(rs, std::move(*jpeg));
    }
    rs.SetETag(etag);
    rs.Headers.SetHeader("Cache-Control", CacheControl);
    return true;
}

std::optional<std::string> TThumbnailHandler::MakeOrFind(const std::string& key, platform::FileStream& file, int size) {
    if (cache_) {
        if (std::optional<std::string> kept = cache_->Find(key)) return kept;
    }
    // Queued here; the request that made the same thumbnail meanwhile has
    // stored it.
    const TWorkGate::Pass pass(gate_);
    if (cache_) {
        if (std::optional<std::string> kept = cache_->Find(key)) return kept;
    }
    const std::optional<std::string> bytes = ReadAll(file, MaxSourceBytes);
    if (!bytes) {
        LogLine("Thumbnail: file too large to decode");
        return std::nullopt;
    }
    TThumbnail thumb = MakeThumbnail(*bytes, size, limits_);
    if (thumb.Outcome != TThumbnailOutcome::Made) {
        LogFormat("Thumbnail: %s", ThumbnailOutcomeText(thumb.Outcome));
        return std::nullopt;
    }
    if (cache_) cache_->Store(key, thumb.Jpeg);
    return std::move(thumb.Jpeg);
}
