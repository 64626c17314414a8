#pragma once
// TDownloadHandler: answers "/download?file=<path>" with the contents of that
// file as an attachment, or with "&inline=1" for the browser to show it.
// Only files in the shared folders are sent (see TSharedFolders); the switch
// "enabledownload" of the configuration file turns downloads off. Both are
// read anew for every request offered to the handler.

#include <memory>
#include <string>
#include <string_view>

#include "common/vireon_util.h"
#include "server/routing/RequestHandlerIntf.h"

class TDownloadHandler : public IRequestHandler {
public:
    TDownloadHandler() = default;

    // The server's configuration file; not owned. Set once before the server
    // starts listening. Without one, downloads are on and the user's standard
    // folders are shared.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }

    // False (response untouched) while downloads are off or when the path is
    // not exactly "/download"; otherwise the request is answered: 200 with the
    // file, 404 for a missing name, a missing file, a folder or a path the
    // shared folders do not admit, 401 when the file exists but cannot be
    // opened.
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "DownloadHandler"; }
    // Files are opened and sent from the event loop, as a file server does.
    bool MayWait(const THttpRequest&) const override { return false; }

    // The value of a Content-Disposition header that offers `fileName` (bytes
    // in the system code page) as an attachment: "attachment; filename=<name>"
    // when the name is a plain token, otherwise a quoted fallback plus the name
    // in UTF-8 as an extended "filename*" parameter, so that no name can break
    // the header line.
    static std::string AttachmentDisposition(const std::string& fileName);
    // The same for a file the browser shows itself: "inline; filename=...".
    static std::string InlineDisposition(const std::string& fileName);

    // Whether a file of Content-Type `type`, shown in the browser, is put in
    // a sandbox of its own origin (Content-Security-Policy: sandbox), so that
    // no script in it runs with the server's pages. Sound and video are left
    // out: the browser's player does not work in the sandbox.
    static bool SandboxesShownType(std::string_view type);

private:
    const ConfigFile* iniFile_ = nullptr;
};
