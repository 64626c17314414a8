// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support for the folder lists and archives: a real server on loopback
// with the handlers in the program's order (downloads, lists, archives, the
// static files) and the folder "share" of a temporary folder shared.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "server/files/FolderListHandler.h"
#include "server/files/ZipHandler.h"
#include "server/files/downloadHandler.h"
#include "server/files/fileRequestHandler.h"
#include "server/routing/httpsrv.h"
#include "tests/server/files/FilesTestSupport.h"

namespace filestest {

class ListingServer : public ::testing::Test {
protected:
    void SetUp() override {
        share = tmp.MakeDir("share");
        Configure("[settings]\ndirs=\"" + share + "\"\n");
        auto download = std::make_shared<TDownloadHandler>();
        download->SetIniFile(config);
        auto list = std::make_shared<TFolderListHandler>();
        list->SetIniFile(config);
        auto zip = std::make_shared<TZipHandler>();
        zip->SetIniFile(config);
        server.RegisterHandler(download);
        server.RegisterHandler(list);
        server.RegisterHandler(zip);
        server.RegisterHandler(std::make_shared<TFileRequestHandler>(tmp.MakeDir("root")));
        server.SetPort("0");
        server.SetLocalAddress("127.0.0.1");
        server.SetActive(true);
        for (int i = 0; i < 600 && server.ListeningPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(server.ListeningPort(), 0);
    }
    // The configuration is read anew for every request.
    void Configure(const std::string& text) { tmp.Write("config.ini", text); }
    Reply Get(const std::string& target) {
        return Reply(Exchange(server.ListeningPort(),
                              "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n"));
    }
    std::string Url(const std::string& target) const {
        return "http://127.0.0.1:" + std::to_string(server.ListeningPort()) + target;
    }

    TempFolder tmp;
    std::string share;
    ConfigFile config{tmp / "config.ini"};
    THttpServer server;
};

}  // namespace filestest
