// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TFolderListHandler: answers "/list?dir=<path>&format=json" with the
// entries of one shared folder, read by the server itself (browsing works
// while the search application starts), and "/list" without a folder with
// the shared folders themselves.
//
// The answer: "dir", "shown" and "breadcrumb" (the steps from the shared
// folder down, each "name", "path", "pathparam" and "shown"), "from",
// "count" (every entry, the page's as well as the others), "download"
// (whether downloads are on) and "results", a page of entries: "name",
// "folder", "size" (files), "modified" (seconds since 1970 UTC), "path",
// "pathparam" (the path percent-encoded byte for byte, for names that are no
// UTF-8) and "shown". Folders come first, then files, each by "sort": "name"
// (the default, ASCII case ignored), "size" (largest first) or "date"
// (newest first). "from" and "count" page as for "/find".
//
// Hidden entries, stores of secrets and links that lead out of the shared
// folders are left out (TSharedFolders). 404 for a folder that is missing,
// not shared, or a file; 400 for an unknown "format" or "sort".

#include <memory>
#include <string>

#include "common/vireon_util.h"
#include "server/routing/RequestHandlerIntf.h"

class TFolderListHandler : public IRequestHandler {
public:
    // The server's configuration file; not owned. Set once before the server
    // starts listening. Without one the user's standard folders are shared.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }

    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "FolderListHandler"; }
    // A folder of many entries, or on a slow disk, takes a while.
    bool MayWait(const THttpRequest& request) const override;

private:
    const ConfigFile* iniFile_ = nullptr;
};
