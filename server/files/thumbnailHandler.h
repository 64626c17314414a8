// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TThumbnailHandler: answers "/thumb?file=<path>&size=<n>" with a JPEG of the
// image at most n pixels (1 to 512, 256 without) on its longer side, upright.
// What it sends follows the rules of "/download": only files the shared
// folders admit, nothing while "enabledownload" is off, and what it refuses
// looks like a missing file. Thumbnails are kept in a TThumbnailCache and
// answered with their key as ETag; at most two are made at once, the other
// requests wait their turn.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/vireon_util.h"
#include "server/files/Thumbnail.h"
#include "server/files/ThumbnailCache.h"
#include "server/files/WorkGate.h"
#include "server/routing/RequestHandlerIntf.h"

class TThumbnailHandler : public IRequestHandler {
public:
    static constexpr int DefaultSize = 256;
    static constexpr int MaxSize = 512;
    // The most bytes of an image file read to decode it.
    static constexpr std::int64_t MaxSourceBytes = std::int64_t{64} << 20;
    static constexpr int MadeAtOnce = 2;

    // `cache`: where thumbnails are kept; none makes each one anew.
    explicit TThumbnailHandler(std::shared_ptr<TThumbnailCache> cache, TThumbnailLimits limits = {});

    // As TDownloadHandler::SetIniFile: the configuration file, not owned.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }

    // False (response untouched) while downloads are off or when the path is
    // not exactly "/thumb"; otherwise the request is answered: 200 with the
    // JPEG, 304 when If-None-Match names it, 400 for a size that is not a
    // number from 1 to 512, 404 for everything that gives no thumbnail (as
    // /download, and files that are no image this build reads, too large or
    // broken).
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "ThumbnailHandler"; }
    // Decoding takes the time of a large image: off the event loops.
    bool MayWait(const THttpRequest& request) const override;

    // The size the "size" parameter asks for; nullopt when it is malformed or
    // out of range.
    static std::optional<int> ParseSize(const std::string& text);

private:
    std::optional<std::string> MakeOrFind(const std::string& key, platform::FileStream& file, int size);

    std::shared_ptr<TThumbnailCache> cache_;
    const TThumbnailLimits limits_;
    TWorkGate gate_{MadeAtOnce};
    const ConfigFile* iniFile_ = nullptr;
};
