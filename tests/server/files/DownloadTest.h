#pragma once
// Test support for the download handler: a handler with its configuration
// file in a temporary folder, offered requests the way the engine prepares
// them.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "server/files/downloadHandler.h"
#include "tests/server/files/FilesTestSupport.h"

namespace filestest {

class DownloadTest : public ::testing::Test {
protected:
    // The temporary folder is shared: the files of a test lie in it.
    DownloadTest() : config(tmp.Write("config.ini", "[settings]\ndirs=\"" + tmp.Path() + "\"\n")) {
        handler.SetIniFile(config);
    }

    struct Answer {
        bool taken = false;
        std::unique_ptr<THttpRequest> response;
    };
    // Offers a request for `target` the way the engine prepares it.
    Answer Offer(const std::string& target) {
        auto request = std::make_unique<THttpRequest>();
        auto response = std::make_unique<THttpRequest>();
        request->ParseRequestLine("GET " + target + " HTTP/1.1");
        request->DecodeHeaders(true);
        response->SetStatusCode(404);
        response->Headers.SetHeader("Connection", "keep-alive");
        Answer a;
        a.taken = handler.HandleRequest(request, response);
        a.response = std::move(response);
        return a;
    }
    std::string HeaderLine(const THttpRequest& r, const std::string& name) {
        const int i = r.Headers.IndexOfHeader(name);
        return i < 0 ? std::string() : r.Headers[i];
    }

    TempFolder tmp;
    ConfigFile config;
    TDownloadHandler handler;
};

}  // namespace filestest
