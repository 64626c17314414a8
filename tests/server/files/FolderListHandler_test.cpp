// SPDX-License-Identifier: GPL-3.0-or-later
// "/list" through a real server: one folder's entries in their orders and
// pages, the shared folders without a folder, the places shown from the
// shared folder's name, and what it refuses.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "platform/PathRules.h"
#include "server/search/JsonWriter.h"
#include "tests/server/files/ListingServer.h"

namespace {

using filestest::Encode;
using filestest::ListingServer;
using filestest::Reply;

class FolderList : public ListingServer {
protected:
    TJsonDocument List(const std::string& query, int status = 200) {
        // The status code is the three characters after "HTTP/1.1 ", which is nine characters
        // long. A refusal returns an empty document before the body is parsed, since parsing
        // throws on invalid JSON.
        const Reply r = Get("/list?" + query);
        EXPECT_EQ(r.statusLine.substr(9, 3), std::to_string(status)) << query;
        if (status != 200) return {};
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        return TJsonDocument::parse(r.body);
    }
    // Keeps the order of the answer, so comparing the result checks the sorting as well as the
    // content.
    static std::vector<std::string> Names(const TJsonDocument& answer) {
        std::vector<std::string> names;
        for (const auto& item : answer["results"]) names.push_back(item["name"].get<std::string>());
        return names;
    }
    // Builds five entries that may be listed and two that may not, ".hidden" and "AppData". The
    // sizes are 10, 3 and 2 bytes for A, b and c, and the times run the other way, with c the
    // newest and A the oldest, so sorting by date reverses the order by name.
    void MakeTrip() {
        trip = tmp.MakeDir("share/Trip 2024");
        tmp.Write("share/Trip 2024/b.txt", "bbb");
        tmp.Write("share/Trip 2024/A.txt", "aaaaaaaaaa");
        tmp.Write("share/Trip 2024/c.txt", "cc");
        tmp.MakeDir("share/Trip 2024/sub");
        tmp.MakeDir("share/Trip 2024/Zed");
        tmp.Write("share/Trip 2024/.hidden", "h");
        tmp.Write("share/Trip 2024/AppData/key", "k");
        using namespace std::chrono_literals;
        // One reading of the clock serves all three files, so their times differ by exact hours,
        // however fast they were written.
        const auto now = std::filesystem::file_time_type::clock::now();
        std::filesystem::last_write_time(trip + "/b.txt", now - 1h);
        std::filesystem::last_write_time(trip + "/A.txt", now - 2h);
        std::filesystem::last_write_time(trip + "/c.txt", now);
    }
    // A path below the shared folder as the server writes it: the folder as
    // configured, then the host's separator between names.
    std::string In(std::string relative) const {
        std::replace(relative.begin(), relative.end(), '/', platform::PreferredSeparator);
        return share + relative;
    }
    // Empty until MakeTrip has run, so a test calls that before using it.
    std::string trip;
};

TEST_F(FolderList, FoldersFirstThenFilesInTheOrderAskedForAndPaged) {
    MakeTrip();
    const std::string dir = "dir=" + Encode(trip) + "&format=json";
    using Names_ = std::vector<std::string>;
    // Names are compared without regard to case: by byte value "Zed" would come before "sub".
    EXPECT_EQ(Names(List(dir)), (Names_{"sub", "Zed", "A.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Names(List(dir + "&sort=name")), (Names_{"sub", "Zed", "A.txt", "b.txt", "c.txt"}));
    // Largest first: 10, 3, then 2 bytes.
    EXPECT_EQ(Names(List(dir + "&sort=size")), (Names_{"sub", "Zed", "A.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Names(List(dir + "&sort=date")).back(), "A.txt");
    // The two folders stay in front in this order too, at 0 and 1, so index 2 is the newest file.
    EXPECT_EQ(Names(List(dir + "&sort=date"))[2], "c.txt");

    // Skipping one of the five entries and taking two gives "Zed" and "A.txt", so a page can span
    // folders and files. The "count" in the answer is the total of five, not the size of the page.
    const TJsonDocument page = List(dir + "&from=1&count=2");
    EXPECT_EQ(Names(page), (Names_{"Zed", "A.txt"}));
    EXPECT_EQ(page["count"], 5);
    EXPECT_EQ(page["from"], 1);
    // A page that runs past the end is cut short, one that starts past it is empty, and a negative
    // start counts as 0. None of these is an error.
    EXPECT_EQ(Names(List(dir + "&from=4&count=9")), (Names_{"c.txt"}));
    EXPECT_TRUE(List(dir + "&from=99")["results"].empty());
    EXPECT_EQ(Names(List(dir + "&from=-3&count=1")), (Names_{"sub"}));

    const TJsonDocument a = List(dir + "&from=2&count=1")["results"][0];
    EXPECT_EQ(a["folder"], false);
    EXPECT_EQ(a["size"], 10);
    EXPECT_GT(a["modified"].get<std::int64_t>(), 1600000000);
    EXPECT_EQ(a["path"], In("/Trip 2024/A.txt"));
    EXPECT_EQ(a["shown"], "share \xE2\x80\xBA Trip 2024 \xE2\x80\xBA A.txt");
    const TJsonDocument sub = List(dir)["results"][0];
    EXPECT_EQ(sub["folder"], true);
    // A folder leaves the key out altogether, so a reader has to test for it before using it.
    EXPECT_FALSE(sub.contains("size"));
}

TEST_F(FolderList, TheBreadcrumbAndEveryShownPlaceStartAtTheSharedFolder) {
    MakeTrip();
    const TJsonDocument answer = List("dir=" + Encode(trip + "/sub"));
    EXPECT_EQ(answer["dir"], In("/Trip 2024/sub"));
    EXPECT_EQ(answer["shown"], "share \xE2\x80\xBA Trip 2024 \xE2\x80\xBA sub");
    const TJsonDocument& steps = answer["breadcrumb"];
    // One step for each folder from the shared one down to the one listed: share, Trip 2024, sub.
    // Each carries its own path, so it can be listed in turn.
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_EQ(steps[0]["name"], "share");
    EXPECT_EQ(steps[0]["path"], share);
    EXPECT_EQ(steps[0]["shown"], "share");
    EXPECT_EQ(steps[1]["path"], In("/Trip 2024"));
    EXPECT_EQ(steps[2]["name"], "sub");
    // The computer's folders above the shared one appear in no shown text.
    EXPECT_EQ(List("dir=" + Encode(trip + "/../Trip 2024/"))["dir"], In("/Trip 2024"));
    for (const auto& step : steps) EXPECT_EQ(step["shown"].get<std::string>().find(tmp.Path()), std::string::npos);
}

TEST_F(FolderList, WithoutAFolderTheSharedFoldersThemselves) {
    tmp.MakeDir("other/Pictures");
    // The slash binds tighter than the plus, so each path below tmp is complete before the commas
    // are joined on. The missing folder is configured on purpose: the answer leaves it out and
    // counts 2.
    Configure("[settings]\ndirs=" + share + "," + tmp / "other/Pictures" + "," + tmp / "missing" + "\n");
    // No query, an empty "dir" and no "dir" at all have to mean the same.
    for (const std::string query : {"", "dir=", "format=json"}) {
        const TJsonDocument answer = List(query);
        EXPECT_EQ(Names(answer), (std::vector<std::string>{"share", "Pictures"})) << query;
        EXPECT_EQ(answer["count"], 2);
        EXPECT_TRUE(answer["breadcrumb"].empty());
        EXPECT_EQ(answer["results"][1]["path"], tmp / "other/Pictures");
        EXPECT_EQ(answer["results"][1]["shown"], "Pictures");
        EXPECT_EQ(answer["results"][1]["folder"], true);
    }
}

TEST_F(FolderList, RefusesWhatMayNotBeListedAndMalformedParameters) {
    MakeTrip();
    const std::string file = tmp.Write("share/f.txt", "f");
    tmp.MakeDir("outside");
    // A folder that may not be listed answers 404 just like one that does not exist, so the status
    // does not tell which it was. Only an unknown sort or format, asked of a folder that may be
    // listed, gives 400.
    const struct {
        std::string query;
        int status;
    } cases[] = {
        {"dir=" + Encode(tmp / "outside"), 404},
        {"dir=" + Encode(share + "/.."), 404},
        {"dir=" + Encode(trip + "/.hidden"), 404},
        {"dir=" + Encode(trip + "/AppData"), 404},
        {"dir=" + Encode(file), 404},
        {"dir=" + Encode(share + "/missing"), 404},
        {"dir=" + Encode(trip) + "%00", 404},
        {"dir=relative", 404},
        {"dir=" + Encode(trip) + "&sort=random", 400},
        {"dir=" + Encode(trip) + "&format=html", 400},
    };
    for (const auto& c : cases) {
        const Reply r = Get("/list?" + c.query);
        EXPECT_EQ(r.statusLine.substr(9, 3), std::to_string(c.status)) << c.query;
        // The text of a refusal must not repeat where the folder lies on the computer.
        EXPECT_EQ(r.body.find(tmp.Path()), std::string::npos) << c.query;
    }
    // Hidden entries and stores of secrets are not listed.
    for (const auto& name : Names(List("dir=" + Encode(trip)))) EXPECT_TRUE(name != ".hidden" && name != "AppData");
}

}  // namespace
