#pragma once
// The interface every request handler implements. Handlers are shared by all
// the server's threads and reference counted (std::shared_ptr, whose counting is
// atomic); a handler keeps every per-request value in the request, the
// response or its own locals.

#include <memory>
#include <string>

#include "server/net/HttpRequest.h"

class IRequestHandler {
public:
    virtual ~IRequestHandler() = default;

    // True: the handler has taken the request and the response is what it
    // left; no further handler is asked. False: not this handler's request,
    // and the response must be left as it was found. Both objects are passed
    // by reference so that a handler could replace either.
    virtual bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) = 0;
    // The handler's fixed name.
    virtual std::string GetName() = 0;
    // Whether answering this request may wait on something slow (another
    // process, the network): the server then runs it off its event loops.
    virtual bool MayWait(const THttpRequest& request) const {
        (void)request;
        return true;
    }
};

using IRequestHandlerRef = std::shared_ptr<IRequestHandler>;
