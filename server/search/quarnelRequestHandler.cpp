#include "server/search/quarnelRequestHandler.h"

#include <cstdint>
#include <exception>
#include <vector>

#include "platform/Process.h"
#include "platform/winmsg.h"
#include "server/access/SharedFolders.h"
#include "server/net/Url.h"
#include "server/search/ProcessCommunicator.h"
#include "server/search/QuarnelLauncher.h"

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

bool TQuarnelRequestHandler::MayWait(const THttpRequest& request) const {
    return TargetPath(request.URL) == "/find";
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
    TakeContentMembers(document, params.Content);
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
