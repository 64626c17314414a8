#pragma once
// TFileRequestHandler: serves the static files of the web user interface from
// the document root, the folder "webroot" beside the server executable. It is
// the last handler and takes every request that reaches it: it answers with a
// file, a redirect that adds a trailing "/", or 404 "Not found.".

#include <cstdint>
#include <memory>
#include <string>

#include "platform/FileStream.h"
#include "server/files/SmallFileCache.h"
#include "server/routing/RequestHandlerIntf.h"

class TFileRequestHandler : public IRequestHandler {
public:
    // The document root is "webroot/" in the folder of the running executable.
    // Whether it exists is not looked at here.
    TFileRequestHandler();
    // A document root of the caller's choice (a "/" is added when missing).
    explicit TFileRequestHandler(std::string root);

    // Always true: a request that ends here is answered, if only with 404.
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "FileServer"; }
    // Files are opened and sent from the event loop, as a file server does.
    bool MayWait(const THttpRequest&) const override { return false; }

    // Maps a request target (raw; a query string is no part of the name, and
    // a redirect keeps it after the added "/") to one of: status 200
    // with `localPath` naming a file; status 200 or 404 with `body` holding an
    // HTML text and `localPath` empty; status 302 with `localPath` holding the
    // redirect location. With `opened`, the file of a 200 answer may come
    // back opened there already (see platform::FindFileInside).
    virtual void ProcessPath(const std::string& target, std::string& localPath, int& status, std::string& body,
                             std::unique_ptr<platform::FileStream>* opened = nullptr);
    // `dirPath` ends with "/". Replaces it by the first default document that
    // exists there as a file; false (dirPath unchanged) when there is none.
    virtual bool FindDefaultDocument(std::string& dirPath, std::unique_ptr<platform::FileStream>* opened = nullptr);
    // The HTML listing of a folder; false (body unchanged) while AllowListing
    // is off.
    virtual bool ListDirectory(const std::string& target, const std::string& dirPath, std::string& body);

    const std::string& Root() const { return root_; }

    // Switches the folder listing on. Nothing in the server sets it, so a
    // folder without a default document answers 404.
    bool AllowListing = false;

private:
    // The entry at `path` (trailing "/" ignored) when it exists and really lies
    // inside the document root, symbolic links followed.
    bool LookUp(const std::string& path, bool& isDirectory,
                std::unique_ptr<platform::FileStream>* opened = nullptr) const;
    // Serves a small file from memory when the cache has it as it is on disk
    // or takes it now; false when the file goes out from disk.
    bool ServeSmallFile(const std::string& target, THttpRequest& response);
    bool KeepSmallFile(const std::string& target, const std::string& localPath, platform::FileStream& opened,
                       THttpRequest& response);

    const std::string root_;
    TSmallFileCache smallFiles_;
};

// Removes "." segments and resolves ".." segments of a relative path
// separated by the host's separators ("/", on Windows also "\"); empty
// segments are dropped, the result is "/"-separated and a trailing separator
// is kept as "/". False when a ".." would climb above the start or a segment
// is no literal file name of the host (platform::IsLiteralFileName).
bool NormalizePath(std::string& path);

// The size column of the folder listing: "0  b", "1.0 kb", "1024.0 kb",
// "1.0 Mb", "1.0 Gb", "1.0 Tb".
std::string FormatSize(std::int64_t size);
