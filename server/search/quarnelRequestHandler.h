#pragma once
// The search request handler ("/find"): turns the request and the search
// settings into a query document (SearchQuery.h), hands it to the search
// application over the window-message channel (starting the application when
// it is not running), completes the files of its answer with their sizes and
// times and renders them as JSON or as an HTML fragment (SearchResults.h).

#include <memory>
#include <string>
#include <utility>

#include "common/vireon_util.h"
#include "server/routing/RequestHandlerIntf.h"
#include "server/search/JsonWriter.h"
#include "server/search/SearchQuery.h"
#include "server/search/SearchResults.h"

class TQuarnelRequestHandler : public IRequestHandler {
public:
    TQuarnelRequestHandler() = default;

    // The server's configuration file; not owned. Set once before the server
    // starts listening.
    void SetIniFile(const ConfigFile& iniFile) { iniFile_ = &iniFile; }
    // Signs every file link of the answers. Set once before the server starts.
    void SetLinkSigner(TFileLinkSigner signer) { signer_ = std::move(signer); }

    // Takes every request whose path is exactly "/find" and answers it: 200
    // with the results, or 404 without a body when the search application
    // could not be asked or did not answer in time. Only the shared folders
    // are searched (with nothing shared nothing is asked and nothing found),
    // and what the shared folders do not admit is left out of the answer. Raises ESearchAnswerError
    // when its answer cannot be completed, which ends the connection without a
    // response.
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override;
    std::string GetName() override { return "quarnel"; }
    // A search waits for the search application.
    bool MayWait(const THttpRequest& request) const override;

private:
    const ConfigFile* iniFile_ = nullptr;
    TFileLinkSigner signer_;
};

// Outcomes of one query exchange; only SEARCH_OK is a success.
enum TSearchOutcome : int {
    SEARCH_OK = 0,             // answered in time
    SEARCH_NO_ANSWER = 1,      // delivered, no answer within the time limit
    SEARCH_STARTED = 2,        // the application was missing and has been started
    SEARCH_NOT_DELIVERED = 3,  // no window, not accepted in time, or refused
    SEARCH_NOT_INSTALLED = 9,  // the application was missing and no executable was found: nothing was sent
    SEARCH_ERROR = 99,         // something failed on the way
};

// Sends the query and waits for the answer on the calling thread. `answer`
// receives the bytes the application sent back (system code page).
TSearchOutcome RunQueryExchange(const TSearchSettings& settings, const TSearchParams& params, std::string& answer);
