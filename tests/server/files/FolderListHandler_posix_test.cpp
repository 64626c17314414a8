// SPDX-License-Identifier: GPL-3.0-or-later
// "/list" over names only Linux makes: bytes that are no UTF-8 and line
// breaks still give valid JSON whose "pathparam" leads back to the file, and
// links are listed only where they lead into the shared folders.

#include <gtest/gtest.h>

#include "server/search/JsonWriter.h"
#include "tests/server/files/ListingServer.h"

namespace {

using filestest::Encode;
using filestest::ListingServer;
using filestest::Reply;

class FolderListNames : public ListingServer {};

TEST_F(FolderListNames, OddNamesGiveValidJsonAndPathsThatWorkBack) {
    const std::string odd = "bad\xFF\xFE name\nline.txt";
    tmp.Write("share/" + odd, "odd");
    const Reply r = Get("/list?dir=" + Encode(share));
    ASSERT_EQ(r.statusLine, "HTTP/1.1 200 OK");
    const TJsonDocument answer = TJsonDocument::parse(r.body);  // throws on invalid JSON
    ASSERT_EQ(answer["results"].size(), 1u);
    const TJsonDocument& item = answer["results"][0];
    EXPECT_EQ(item["name"], "bad\xEF\xBF\xBD\xEF\xBF\xBD name\nline.txt");
    const Reply download = Get("/download?file=" + item["pathparam"].get<std::string>());
    EXPECT_EQ(download.statusLine, "HTTP/1.1 200 OK");
    EXPECT_EQ(download.body, "odd");
}

TEST_F(FolderListNames, LinksAreListedOnlyWhenTheyLeadIntoTheSharedFolders) {
    tmp.Write("share/real.txt", "r");
    tmp.Write("outside/secret.txt", "s");
    tmp.Link(tmp / "outside/secret.txt", "share/leak.txt");
    tmp.Link(tmp / "outside", "share/leakdir");
    tmp.Link(share + "/real.txt", "share/alias.txt");
    tmp.Link(tmp / "nothing", "share/dangling");
    const TJsonDocument answer = TJsonDocument::parse(Get("/list?dir=" + Encode(share)).body);
    std::vector<std::string> names;
    for (const auto& item : answer["results"]) names.push_back(item["name"]);
    EXPECT_EQ(names, (std::vector<std::string>{"alias.txt", "real.txt"}));
    EXPECT_EQ(Get("/list?dir=" + Encode(share + "/leakdir")).statusLine.substr(9, 3), "404");
}

}  // namespace
