// The download handler: when it takes a request, how it names the file, and
// what it answers for missing and very large files (an unreadable one in
// downloadHandler_posix_test).

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/CodePage.h"
#include "server/files/downloadHandler.h"
#include "server/net/ZevUzizUra.h"
#include "tests/server/files/DownloadTest.h"
#include "tests/server/files/FilesTestSupport.h"

namespace {

using filestest::DownloadTest;
using filestest::Encode;

TEST_F(DownloadTest, SendsAnExistingFileAsAttachment) {
    const std::string path = tmp.Write("data/a.txt", "hello!");
    const Answer a = Offer("/download?file=" + Encode(path));
    ASSERT_TRUE(a.taken);
    const THttpRequest& r = *a.response;
    EXPECT_EQ(r.StatusCode, 200);
    // The lookup ignores case, while the line comes back in the spelling the handler wrote, with a
    // small "l".
    EXPECT_EQ(HeaderLine(r, "Content-Length"), "Content-length: 6");
    EXPECT_EQ(HeaderLine(r, "Content-Disposition"), "Content-disposition: attachment; filename=a.txt");
    EXPECT_NE(r.Headers.GetHeader("Last-Modified"), "");
    EXPECT_EQ(r.ContentType(), "text/plain; charset=utf-8");
    // The file's bytes are not loaded into Content; they are left in ContentStream, to be read
    // when the answer is sent.
    EXPECT_EQ(r.Content, "");
    ASSERT_TRUE(r.ContentStream);
    char buf[16] = {};
    // The buffer is larger than the file, so a count of 6 shows that the stream starts at the
    // first byte and holds nothing more.
    EXPECT_EQ(r.ContentStream->Read(buf, sizeof buf), 6);
    EXPECT_EQ(std::string(buf, 6), "hello!");
    EXPECT_EQ(handler.GetName(), "DownloadHandler");
}

TEST_F(DownloadTest, FindsNamesWithSpacesAndPlusSigns) {
    const std::string spaced = tmp.Write("my file.txt", "s");
    const std::string plus = tmp.Write("c++ notes.txt", "p");
    // The folder is encoded apart from the name, so that the targets below can spell the name by
    // hand, with "+" for a space and "%2B" for a plus sign.
    const std::string dir = tmp.Path() + "/";
    const std::string targets[] = {
        "/download?file=" + Encode(spaced),
        "/download?file=" + Encode(dir) + "my+file.txt",
        "/download?file=" + Encode(dir) + "c%2B%2B+notes.txt",
        "/download?x=1&FILE=" + Encode(spaced) + "&file=nothing",  // first match, any case
        "http://host:20800/download?file=" + Encode(spaced),
    };
    for (const auto& target : targets) {
        const Answer a = Offer(target);
        EXPECT_TRUE(a.taken) << target;
        EXPECT_EQ(a.response->StatusCode, 200) << target;
    }
    // Bare plus signs are decoded as spaces, so this asks for "c", two spaces and "notes.txt",
    // which does not exist.
    EXPECT_EQ(Offer("/download?file=" + Encode(dir) + "c++notes.txt").response->StatusCode, 404);
}

TEST_F(DownloadTest, NotFoundForNoNameAMissingFileOrAFolder) {
    tmp.MakeDir("folder");
    // The last target names an existing file followed by a zero byte and ".png". Were the name cut
    // at the zero byte, as C functions do, x.txt would be sent under a name that was never checked
    // as a whole.
    const std::string targets[] = {
        "/download",
        "/download?",
        "/download?file=",
        "/download?other=1",
        "/download?file=" + Encode(tmp / "missing.txt"),
        "/download?file=" + Encode(tmp / "folder"),
        "/download?file=" + Encode(tmp / "folder/"),
        "/download?file=" + Encode(tmp.Write("x.txt", "x")) + "%00.png",
    };
    for (const auto& target : targets) {
        const Answer a = Offer(target);
        // The handler takes these requests and answers 404 itself; it does not decline them as it
        // does a foreign path.
        EXPECT_TRUE(a.taken) << target;
        EXPECT_EQ(a.response->StatusCode, 404) << target;
        EXPECT_FALSE(a.response->ContentStream) << target;
        EXPECT_EQ(a.response->Content, "") << target;
        EXPECT_EQ(a.response->Headers.IndexOfHeader("Content-Disposition"), -1) << target;
    }
}

TEST_F(DownloadTest, WhatIsNotSharedLooksExactlyLikeAMissingFile) {
    tmp.Write("shared/a.txt", "a");
    // From here on only this folder is shared, which puts everything else in the temporary folder
    // out of reach.
    config.WriteText("settings", "dirs", tmp / "shared");
    // The answer for a name that is truly absent inside the shared folder is the pattern for all
    // the refusals below.
    const Answer missing = Offer("/download?file=" + Encode(tmp / "shared/missing.txt"));
    ASSERT_EQ(missing.response->StatusCode, 404);
    // The initializers run in order, so outside.txt exists when the second entry reaches it
    // through "..". The next three lie inside the shared folder and are refused for a hidden name,
    // a hidden folder and AppData; config.ini lies outside it.
    const std::string refused[] = {
        tmp.Write("outside.txt", "o"),
        tmp / "shared/../outside.txt",
        tmp.Write("shared/.hidden.txt", "h"),
        tmp.Write("shared/docs/.ssh/id_ed25519", "k"),
        tmp.Write("shared/AppData/Roaming/login.json", "l"),
        tmp / "config.ini",
    };
    for (const std::string& path : refused) {
        const Answer a = Offer("/download?file=" + Encode(path));
        EXPECT_TRUE(a.taken) << path;
        EXPECT_EQ(a.response->StatusCode, 404) << path;
        // The whole header text is compared, not just the status: any difference would tell the
        // client that a refused file exists.
        EXPECT_EQ(a.response->Headers.Text(), missing.response->Headers.Text()) << path;
        EXPECT_EQ(a.response->Content, "") << path;
        EXPECT_FALSE(a.response->ContentStream) << path;
    }
    // The counterpart: a plain file in the shared folder is still sent, so the refusals do not
    // come from a setting that shares nothing.
    EXPECT_EQ(Offer("/download?file=" + Encode(tmp / "shared/a.txt")).response->StatusCode, 200);
}

TEST_F(DownloadTest, DeclinesOtherPathsAndLeavesTheResponseAlone) {
    const std::string file = Encode(tmp.Write("a.txt", "a"));
    // The path must match exactly: a closing slash, another case, a longer word or an extension
    // makes it another path. The file itself exists and could be sent, so only the path can be the
    // reason to decline.
    for (const std::string& target : {"/download/?file=" + file, "/Download?file=" + file, "/downloads?file=" + file,
                                      "/find?file=" + file, std::string("/"), "/download.html?file=" + file}) {
        const Answer a = Offer(target);
        EXPECT_FALSE(a.taken) << target;
        // Status 404 and a single header are what an untouched response has here; a handler that
        // declines must not have written to it.
        EXPECT_EQ(a.response->StatusCode, 404);
        EXPECT_EQ(a.response->Headers.Count(), 1);
        EXPECT_FALSE(a.response->ContentStream);
    }
}

TEST_F(DownloadTest, SwitchIsReadForEveryRequest) {
    const std::string target = "/download?file=" + Encode(tmp.Write("a.txt", "a"));
    EXPECT_TRUE(Offer(target).taken);  // no switch in the file: downloads are on
    config.WriteText("settings", "enabledownload", "0");
    // The setting changes between two requests with no restart, so a value kept from the first
    // would fail here.
    EXPECT_FALSE(Offer(target).taken);
    // Switched off, the handler declines even a request without a name, which it would otherwise
    // take and answer with 404.
    EXPECT_FALSE(Offer("/download").taken);
    config.WriteText("settings", "enabledownload", "1");
    EXPECT_TRUE(Offer(target).taken);
    config.WriteText("settings", "enabledownload", "no");  // not an integer: the default
    EXPECT_TRUE(Offer(target).taken);

    // A handler that was given no configuration behaves as if the switch were absent: downloads
    // are on. The request names no file, so being taken is all that is tested.
    TDownloadHandler unconfigured;
    auto request = std::make_unique<THttpRequest>();
    auto response = std::make_unique<THttpRequest>();
    request->URL = "/download";
    EXPECT_TRUE(unconfigured.HandleRequest(request, response));
}

TEST_F(DownloadTest, RelativeNamesStartAtTheCurrentFolder) {
    tmp.Write("rel/r.txt", "rel");
    // The current folder belongs to the whole process. It is put back before the checks, so that a
    // failed one does not leave later tests in a folder that is about to vanish.
    const std::string saved = std::filesystem::current_path().string();
    std::filesystem::current_path(tmp.Path());
    // "%2F" is decoded to a slash, so the name is rel/r.txt under the current folder; the header
    // then carries just its last part.
    const Answer a = Offer("/download?file=rel%2Fr.txt");
    std::filesystem::current_path(saved);
    EXPECT_EQ(a.response->StatusCode, 200);
    EXPECT_EQ(a.response->Headers.GetHeader("Content-Disposition"), "attachment; filename=r.txt");
}

TEST_F(DownloadTest, FullSizeOfAFileOver4GiB) {
    const std::string big = tmp.Write("big.bin", "");
    // 5 * 2^30 + 3 is 5368709123. The 64-bit type keeps the shift from overflowing an int, and a
    // size cut to 32 bits anywhere on the way would show up as 1073741827.
    std::filesystem::resize_file(big, (std::uintmax_t{5} << 30) + 3);  // sparse
    const Answer a = Offer("/download?file=" + Encode(big));
    EXPECT_EQ(a.response->StatusCode, 200);
    EXPECT_EQ(a.response->Headers.GetHeader("Content-Length"), "5368709123");
}

TEST(AttachmentDisposition, PlainTokensStayAndEverythingElseIsQuotedAndEncoded) {
    // A name of plain token characters goes out bare. Any other is given twice: quoted, with
    // quotes, backslashes, percent signs and control characters turned into "_", and
    // percent-encoded in filename*, which keeps the exact name. The line break in the Set-Cookie
    // case thus becomes "__" and cannot start a header of its own.
    const std::pair<std::string, std::string> cases[] = {
        {"a.txt", "attachment; filename=a.txt"},
        {"Report_2024-v1.tar.gz", "attachment; filename=Report_2024-v1.tar.gz"},
        {"my file.txt", "attachment; filename=\"my file.txt\"; filename*=UTF-8''my%20file.txt"},
        {"a;b.txt", "attachment; filename=\"a;b.txt\"; filename*=UTF-8''a%3Bb.txt"},
        {"a,b", "attachment; filename=\"a,b\"; filename*=UTF-8''a%2Cb"},
        {"say \"hi\".txt", "attachment; filename=\"say _hi_.txt\"; filename*=UTF-8''say%20%22hi%22.txt"},
        {"back\\slash", "attachment; filename=\"back_slash\"; filename*=UTF-8''back%5Cslash"},
        {"100%.txt", "attachment; filename=\"100_.txt\"; filename*=UTF-8''100%25.txt"},
        {"a\r\nSet-Cookie: x=1",
         "attachment; filename=\"a__Set-Cookie: x=1\"; filename*=UTF-8''a%0D%0ASet-Cookie%3A%20x%3D1"},
        {"tab\there", "attachment; filename=\"tab_here\"; filename*=UTF-8''tab%09here"},
    };
    // "attachment" has ten letters, so value.substr(10) is the part from the semicolon on, which
    // the inline form must share.
    for (const auto& [name, value] : cases) {
        const std::string got = TDownloadHandler::AttachmentDisposition(name);
        EXPECT_EQ(got, value) << name;
        for (unsigned char c : got) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << name;
        // A file shown in the browser carries the same name parameters.
        EXPECT_EQ(TDownloadHandler::InlineDisposition(name), "inline" + value.substr(10)) << name;
    }
}

// The name is in the system's code page; filename* carries it in UTF-8.
TEST(AttachmentDisposition, NamesBeyondAsciiGoOutInUtf8) {
    // The same bytes mean different characters in different code pages, so the input has to be
    // chosen by the page in use.
    const std::string page = platform::AnsiCodePageName();
    if (page == "UTF-8") {
        // The one character is three bytes long in UTF-8, and each byte becomes an underscore in
        // the quoted name.
        EXPECT_EQ(TDownloadHandler::AttachmentDisposition("\xE4\xB8\xAD.txt"),
                  "attachment; filename=\"___.txt\"; filename*=UTF-8''%E4%B8%AD.txt");
    } else if (page == "CP1252") {
        // In this page each character is one byte, hence one underscore each; filename* needs the
        // conversion, E9 becoming C3 A9 and 80 becoming E2 82 AC.
        EXPECT_EQ(TDownloadHandler::AttachmentDisposition("caf\xE9 \x80.txt"),
                  "attachment; filename=\"caf_ _.txt\"; filename*=UTF-8''caf%C3%A9%20%E2%82%AC.txt");
    } else {
        GTEST_SKIP() << "no expectations for " << page;
    }
}

TEST(TargetPath, PathOfTheTarget) {
    // The path ends at the first "?" or "#", and a scheme with its host is dropped; when nothing
    // is left, the path is "/". In the last case "://" stands after the "?" and must not be taken
    // for the end of a scheme.
    const std::pair<const char*, const char*> cases[] = {
        {"/download?file=x", "/download"},
        {"/download", "/download"},
        {"/download#frag", "/download"},
        {"http://h:1/download?file=x", "/download"},
        {"http://h:1", "/"},
        {"", "/"},
        {"?file=x", "/"},
        {"/a/b?c=://x", "/a/b"},
    };
    for (const auto& [target, path] : cases) EXPECT_EQ(TargetPath(target), path) << target;
}

}  // namespace
