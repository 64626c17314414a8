// SPDX-License-Identifier: GPL-3.0-or-later
// /thumb through a real server on loopback: the JPEG, its entity tag and
// cache, and everything it refuses.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "server/files/thumbnailHandler.h"
#include "server/routing/httpsrv.h"
#include "tests/server/files/FilesTestSupport.h"
#include "tests/server/files/ImageSamples.h"

namespace {

using filestest::Encode;
using filestest::Exchange;
using filestest::Reply;
using filestest::TempFolder;
using imagetest::Format;

// Runs the handler in a server of its own for each test, with one shared folder holding a 640 by
// 320 picture.
class ThumbnailHandlerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the folder "shared" is offered; other files in tmp exist but are not to be served.
        tmp.Write("config.ini", "[settings]\ndirs=\"" + (tmp / "shared") + "\"\n");
        photo = tmp.Write("shared/photo.png", imagetest::Encode(Format::Png, 640, 320));
        // The cache has a temporary folder apart from the shared one, so its files can be counted
        // without meeting others.
        auto thumbs = std::make_shared<TThumbnailHandler>(std::make_shared<TThumbnailCache>(cacheDir / "thumbs"));
        thumbs->SetIniFile(config);
        server.RegisterHandler(thumbs);
        // Port 0 lets the system choose a free port; the real number is asked for afterwards.
        server.SetPort("0");
        server.SetLocalAddress("127.0.0.1");
        server.SetActive(true);
        // The port reads 0 until the server listens, so this waits up to 600 times 10 ms, about
        // six seconds.
        for (int i = 0; i < 600 && server.ListeningPort() == 0; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_NE(server.ListeningPort(), 0);
    }
    // Extra headers are inserted as they are, so each must bring its own line end.
    Reply Get(const std::string& target, const std::string& headers = "") {
        return Reply(Exchange(server.ListeningPort(), "GET " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers +
                                                          "Connection: close\r\n\r\n"));
    }
    // The cache folder may not exist before the first thumbnail; the error code turns that into a
    // count of 0 instead of an exception.
    std::size_t CachedFiles() const {
        std::error_code missing;
        const std::filesystem::directory_iterator files(cacheDir / "thumbs", missing);
        return missing ? 0 : static_cast<std::size_t>(std::distance(begin(files), end(files)));
    }

    TempFolder tmp;
    TempFolder cacheDir;
    std::string photo;
    ConfigFile config{tmp / "config.ini"};
    // Declared last and so destroyed first, while the settings and the folders still exist.
    THttpServer server;
};

TEST_F(ThumbnailHandlerTest, AnswersAJpegWithinTheSize) {
    struct Case {
        std::string query;
        // The longer side gets the requested size, 256 by default, and the shape is kept: 640 by
        // 320 at 100 gives 100 by 50. At size 1 the height would be half a pixel, and it is raised
        // to 1.
        int width, height;
    } cases[] = {{"", 256, 128}, {"&size=100", 100, 50}, {"&size=512", 512, 256}, {"&size=1", 1, 1}};
    for (const Case& c : cases) {
        const Reply r = Get("/thumb?file=" + Encode(photo) + c.query);
        ASSERT_EQ(r.statusLine, "HTTP/1.1 200 OK") << c.query;
        EXPECT_EQ(r.Header("Content-Type"), "image/jpeg");
        EXPECT_EQ(r.Header("Cache-Control"), "private, max-age=86400");
        EXPECT_EQ(r.Header("Content-Length"), std::to_string(r.body.size()));
        EXPECT_TRUE(r.body.starts_with("\xFF\xD8\xFF")) << c.query;
        const imagetest::Decoded d = imagetest::Decode(r.body);
        EXPECT_EQ(d.width, c.width) << c.query;
        EXPECT_EQ(d.height, c.height) << c.query;
    }
    // Four sizes of one picture make four entries, so the size is part of what tells them apart.
    EXPECT_EQ(CachedFiles(), 4u);
}

TEST_F(ThumbnailHandlerTest, EntityTagGivesNotModifiedAndFollowsTheFile) {
    const std::string target = "/thumb?file=" + Encode(photo);
    const Reply first = Get(target);
    const std::string etag = first.Header("ETag");
    // 32 characters and the two quotes around them.
    ASSERT_EQ(etag.size(), 34u);
    EXPECT_EQ(etag.front(), '"');

    const Reply again = Get(target, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(again.statusLine, "HTTP/1.1 304 Not Modified");
    EXPECT_EQ(again.Header("ETag"), etag);
    EXPECT_EQ(again.body, "");
    EXPECT_EQ(Get(target, "If-None-Match: \"other\"\r\n").statusLine, "HTTP/1.1 200 OK");

    // From the cache: the same bytes.
    const Reply cached = Get(target);
    EXPECT_EQ(cached.body, first.body);
    EXPECT_EQ(cached.Header("ETag"), etag);

    // A new version of the file is a new thumbnail.
    tmp.Write("shared/photo.png", imagetest::Encode(Format::Png, 300, 600));
    const Reply changed = Get(target, "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(changed.statusLine, "HTTP/1.1 200 OK");
    EXPECT_NE(changed.Header("ETag"), etag);
    // The path is unchanged, so the tag must depend on more than the name. The new picture is
    // upright: 300 by 600 becomes 128 by 256.
    EXPECT_EQ(imagetest::Decode(changed.body).height, 256);
}

TEST_F(ThumbnailHandlerTest, NotFoundForEverythingThatGivesNoThumbnail) {
    tmp.MakeDir("shared/folder");
    const std::string png = imagetest::Encode(Format::Png, 64, 64);
    // Building the list also writes the files. The pictures outside the shared folder or under dot
    // names are complete images, so their place or name is the reason for the 404; cut.png has
    // only half its bytes.
    const std::string targets[] = {
        "/thumb",
        "/thumb?file=",
        "/thumb?file=" + Encode(tmp / "shared/missing.png"),
        "/thumb?file=" + Encode(tmp / "shared/folder"),
        "/thumb?file=" + Encode(tmp.Write("outside.png", png)),
        "/thumb?file=" + Encode(tmp / "shared/../outside.png"),
        "/thumb?file=" + Encode(tmp.Write("shared/.hidden.png", png)),
        "/thumb?file=" + Encode(tmp.Write("shared/.cache/in.png", png)),
        "/thumb?file=" + Encode(tmp.Write("shared/notes.txt", "plain text")),
        "/thumb?file=" + Encode(tmp.Write("shared/cut.png", png.substr(0, png.size() / 2))),
        "/thumb?file=" + Encode(tmp.Write("shared/empty.jpg", "")),
        "/thumb?file=" + Encode(tmp / "config.ini"),
    };
    for (const std::string& target : targets) {
        const Reply r = Get(target);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found") << target;
        EXPECT_EQ(r.Header("ETag"), "") << target;
    }
    // Failed attempts must leave nothing in the cache either.
    EXPECT_EQ(CachedFiles(), 0u);
}

TEST_F(ThumbnailHandlerTest, BadRequestForASizeOutOfRangeOrMalformed) {
    // Only plain digits from 1 to 512 count: a sign, a blank (%20), a leading zero or a trailing
    // letter is refused, as is a number too large for 32 bits.
    for (const char* size : {"0", "513", "-1", "abc", "1e2", "+5", "%205", "256x", "0256", "99999999999", "2.5"}) {
        const Reply r = Get("/thumb?file=" + Encode(photo) + "&size=" + size);
        EXPECT_EQ(r.statusLine, "HTTP/1.1 400 Bad Request") << size;
    }
    // An empty size is treated as none given.
    EXPECT_EQ(Get("/thumb?file=" + Encode(photo) + "&size=").statusLine, "HTTP/1.1 200 OK");
}

TEST_F(ThumbnailHandlerTest, OffWithDownloadsAndOnlyForItsPath) {
    // The setting is changed while the server runs and has to apply to the next request.
    config.WriteText("settings", "enabledownload", "0");
    EXPECT_NE(Get("/thumb?file=" + Encode(photo)).statusLine, "HTTP/1.1 200 OK");
    config.WriteText("settings", "enabledownload", "1");
    EXPECT_EQ(Get("/thumb?file=" + Encode(photo)).statusLine, "HTTP/1.1 200 OK");

    // No cache is needed, because these requests are declined by their path.
    TThumbnailHandler handler(nullptr);
    for (const char* target : {"/thumbs?file=x", "/thumb/?file=x", "/download?file=x"}) {
        auto request = std::make_unique<THttpRequest>();
        auto response = std::make_unique<THttpRequest>();
        request->ParseRequestLine(std::string("GET ") + target + " HTTP/1.1");
        request->DecodeHeaders(true);
        EXPECT_FALSE(handler.MayWait(*request)) << target;
        EXPECT_FALSE(handler.HandleRequest(request, response)) << target;
    }
    THttpRequest thumb;
    thumb.ParseRequestLine("GET /thumb?file=x HTTP/1.1");
    EXPECT_TRUE(handler.MayWait(thumb));
}

}  // namespace
