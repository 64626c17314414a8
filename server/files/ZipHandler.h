// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// TZipHandler: answers "/zip?file=A&file=B..." and "/zip?dir=<folder>" with
// one zip archive, streamed as it is made (TZipStream: stored, not
// compressed, its length announced from the files' sizes as listed, the
// files' bytes sent by the host where it can). A folder, given as
// dir= or as file=, goes in with everything below it; names in the archive
// start at the common parent folder of what was asked for, seen from the
// shared folders (so "Pictures/Trip/a.jpg" for two shared folders' files).
//
// Only what the shared folders admit goes in: a path that is not shared,
// hidden or a store of secrets answers 404 for the whole request, and the
// same rule leaves such entries out of a folder. Links to folders are not
// followed below a folder. Limits, answered 400 before any byte of the
// archive: MaxFiles file= parameters, MaxEntries entries in all. Like "/download", off
// (not taken) while "enabledownload" is off.

#include <cstddef>
#include <memory>
#include <string>

#include "common/vireon_util.h"
#include "server/routing/RequestHandlerIntf.h"

class TZipHandler : public IRequestHandler {
public:
    static constexpr std::size_t MaxFiles = 1000;
    // Every entry's central directory record is held until the end.
    static constexpr std::size_t MaxEntries = 100000;

    // The server's configuration file; not owned. Set once before the server
    // starts listening. Without one, downloads are on and the user's
    // standard folders are shared.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }

    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "ZipHandler"; }
    // Walking a folder tree takes a while; the archive itself is read on the
    // event loop, as a download is.
    bool MayWait(const THttpRequest& request) const override;

private:
    const ConfigFile* iniFile_ = nullptr;
};
