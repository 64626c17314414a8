// What the members of the query document mean, on a small real folder tree
// indexed by the watcher, and how the index follows changes to the tree.

#include "quarnel/Query.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include "platform/PathRules.h"
#include "quarnel/IndexPath.h"
#include "quarnel/IndexWatcher.h"
#include "quarnel/QuarnelService.h"
#include "quarnel/Settings.h"
#include "tests/support/HostOnly.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;
using namespace quarnel;

namespace {

constexpr bool Windows = platform::HasDriveLetters;

// A folder tree whose root is written as the index writes it ("/"-separated);
// names are given in UTF-8.
class TempTree {
public:
    TempTree() : base_(NormaliseFolders({tmp_.Path()}).at(0)), root_(base_ + "/root") { fs::create_directories(root_); }
    const std::string& Root() const { return root_; }
    const std::string& Base() const { return base_; }
    void File(const std::string& relative) {
        const fs::path path(reinterpret_cast<const char8_t*>((root_ + "/" + relative).c_str()));
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    // A symbolic link where the host lets an ordinary program make one
    // (not under Wine); false otherwise.
    bool Link(const std::string& target, const std::string& relative) {
        std::error_code error;
        fs::create_directory_symlink(target, root_ + "/" + relative, error);
        return !error;
    }

private:
    testsupport::TempFolder tmp_{"quarnel-tree"};
    std::string base_, root_;
};

struct Answer {
    std::vector<std::string> paths;  // relative to the root
    std::uint64_t count = 0;
    std::string error;
};

class QuarnelQueryTest : public ::testing::Test {
protected:
    TempTree tree;
    SharedIndex shared;
    std::optional<testsupport::ScopedEnv> codePage;  // outlives the watcher, which reads it
    std::unique_ptr<IndexWatcher> watcher;
    bool linked = false;
    // 9 files, 3 folders, Docs/Reports' parent folders and the link.
    std::uint64_t Entries() const { return linked ? 14u : 13u; }

    void SetUp() override {
        for (const char* f : {"Docs/Reports/Annual Report 2023.pdf", "Docs/Reports/summary.DOC",
                              "Docs/Reports/report-draft.txt", "Docs/notes.txt", "Docs/\xC3\x84rger.txt",
                              "Music/song.mp3", "Music/Reports.m3u", "Archive/old_report.pdf", "Archive/reportage.txt"})
            tree.File(f);
        linked = tree.Link("..", "Docs/loop");  // never followed
    }
    void StartWatcher() {
        watcher = std::make_unique<IndexWatcher>(shared, std::vector<std::string>{tree.Root()},
                                                 std::vector<std::string>{}, [](bool, const std::string&) {});
        watcher->Start();
        for (int i = 0; i < 3000 && !watcher->Ready(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(watcher->Ready());
    }

    Answer Ask(nlohmann::json doc) {
        doc["cmd"] = 69633;
        if (!doc.contains("QueryCount")) doc["QueryCount"] = 1000;
        auto answer = nlohmann::json::parse(AnswerQuery(shared, doc.dump()));
        Answer a;
        a.count = answer["count"].get<std::uint64_t>();
        if (answer.contains("error")) a.error = answer["error"].get<std::string>();
        for (auto& r : answer["results"]) {
            const std::string p = ToIndexPath(r["FileName"].get<std::string>());
            EXPECT_EQ(p.rfind(tree.Root() + "/", 0), 0u) << p;
            a.paths.push_back(p.substr(tree.Root().size() + 1));
        }
        return a;
    }

    // Asks for the words until the answer counts that many matches; the raw answer text.
    bool WaitUntilAnswer(std::string& text, const std::string& words, std::uint64_t count) {
        nlohmann::json doc = {{"cmd", 69633}, {"QueryStr", words}, {"QueryCount", 100}};
        for (int i = 0; i < 3000; ++i) {
            text = AnswerQuery(shared, doc.dump());
            if (nlohmann::json::parse(text)["count"] == count) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Asks until the answer's paths are as expected (the watcher works on its own thread).
    bool Eventually(const nlohmann::json& doc, const std::vector<std::string>& expected) {
        for (int i = 0; i < 3000; ++i) {
            if (Ask(doc).paths == expected) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
};

using V = std::vector<std::string>;

TEST_F(QuarnelQueryTest, MembersMeanWhatTheReadmeSays) {
    StartWatcher();
    const std::string R = tree.Root();
    struct Case {
        const char* what;
        nlohmann::json doc;
        V expected;
    } cases[] = {
        {"a word matches names, ignoring case, in folder order",
         {{"QueryStr", "report"}},
         {"Archive/old_report.pdf", "Archive/reportage.txt", "Docs/Reports", "Docs/Reports/Annual Report 2023.pdf",
          "Docs/Reports/report-draft.txt", "Music/Reports.m3u"}},
        {"CaseSensitive",
         {{"QueryStr", "Report"}, {"CaseSensitive", true}},
         {"Docs/Reports", "Docs/Reports/Annual Report 2023.pdf", "Music/Reports.m3u"}},
        {"WholeWords",
         {{"QueryStr", "report"}, {"WholeWords", true}},
         {"Archive/old_report.pdf", "Docs/Reports/Annual Report 2023.pdf", "Docs/Reports/report-draft.txt"}},
        {"every word must match",
         {{"QueryStr", "report pdf"}},
         {"Archive/old_report.pdf", "Docs/Reports/Annual Report 2023.pdf"}},
        {"SpaceOr", {{"QueryStr", "song notes"}, {"SpaceOr", true}}, {"Docs/notes.txt", "Music/song.mp3"}},
        {"quotes keep a phrase together", {{"QueryStr", "\"annual report\""}}, {"Docs/Reports/Annual Report 2023.pdf"}},
        {"wildcards match the whole name",
         {{"QueryStr", "rep?rt*"}},
         {"Archive/reportage.txt", "Docs/Reports", "Docs/Reports/report-draft.txt", "Music/Reports.m3u"}},
        {"a word with / matches the path",
         {{"QueryStr", "docs/rep"}},
         {"Docs/Reports", "Docs/Reports/Annual Report 2023.pdf", "Docs/Reports/report-draft.txt",
          "Docs/Reports/summary.DOC"}},
        {"IncludeFiles",
         {{"QueryStr", "report"}, {"IncludeFiles", true}},
         {"Archive/old_report.pdf", "Archive/reportage.txt", "Docs/Reports/Annual Report 2023.pdf",
          "Docs/Reports/report-draft.txt", "Music/Reports.m3u"}},
        {"IncludeDir", {{"QueryStr", "report"}, {"IncludeDir", true}}, {"Docs/Reports"}},
        {"QueryFilter",
         {{"QueryFilter", "*.pdf;doc"}},
         {"Archive/old_report.pdf", "Docs/Reports/Annual Report 2023.pdf", "Docs/Reports/summary.DOC"}},
        {"QueryDir",
         {{"QueryStr", "report"}, {"QueryDir", R + "/Docs/"}},
         {"Docs/Reports", "Docs/Reports/Annual Report 2023.pdf", "Docs/Reports/report-draft.txt"}},
        {"QueryDir above the root", {{"QueryStr", "song"}, {"QueryDir", tree.Base()}}, {"Music/song.mp3"}},
        {"QueryDir that is not indexed",
         {{"QueryStr", "song"}, {"QueryDir", Windows ? "C:\\nowhere" : "/nowhere"}},
         {}},
        {"ExcludeDir",
         {{"QueryStr", "report"}, {"ExcludeDir", R + "/Docs/Reports;" + R + "/Music"}},
         {"Archive/old_report.pdf", "Archive/reportage.txt"}},
        {"a symbolic link is an entry, not followed", {{"QueryStr", "loop"}}, linked ? V{"Docs/loop"} : V{}},
    };
    for (const Case& c : cases) {
        Answer a = Ask(c.doc);
        EXPECT_EQ(a.paths, c.expected) << c.what;
        EXPECT_EQ(a.count, c.expected.size()) << c.what;
        EXPECT_EQ(a.error, "") << c.what;
    }
}

TEST_F(QuarnelQueryTest, PagesComeFromOneStableOrder) {
    StartWatcher();
    Answer all = Ask({{"QueryStr", ""}});
    ASSERT_EQ(all.count, Entries());
    ASSERT_EQ(all.paths.size(), Entries());
    Answer page = Ask({{"QueryFrom", 2}, {"QueryCount", 3}});
    EXPECT_EQ(page.count, Entries());
    EXPECT_EQ(page.paths, V(all.paths.begin() + 2, all.paths.begin() + 5));
    EXPECT_EQ(Ask({{"QueryFrom", static_cast<int>(Entries()) - 1}, {"QueryCount", 3}}).paths, V{all.paths.back()});
    EXPECT_EQ(Ask({{"QueryFrom", -5}, {"QueryCount", 1}}).paths, V{all.paths.front()});
    EXPECT_TRUE(Ask({{"QueryFrom", 20}, {"QueryCount", 3}}).paths.empty());
    EXPECT_TRUE(Ask({{"QueryCount", 0}}).paths.empty());
}

// Names beyond ASCII: matched without regard to case or accents, answered in
// ASCII; a folder of such a name is listed and asked for like any other.
TEST_F(QuarnelQueryTest, NamesBeyondAsciiMatchIgnoringCaseAndAnswerInAscii) {
    tree.File("\xC3\x84rger/\xC3\xA9t\xC3\xA9.txt");  // Ärger/été.txt
    StartWatcher();
    std::string text;
    ASSERT_TRUE(WaitUntilAnswer(text, "\xC3\xA4rger", 2));
    for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
    EXPECT_NE(text.find("\\u00c4rger.txt"), std::string::npos) << text;
    EXPECT_EQ(Ask({{"QueryStr", "\xC3\xA4rger"}}).paths, V({"Docs/\xC3\x84rger.txt", "\xC3\x84rger"}));
    EXPECT_EQ(Ask({{"QueryStr", "ETE"}}).paths, V{"\xC3\x84rger/\xC3\xA9t\xC3\xA9.txt"});
    EXPECT_EQ(Ask({{"QueryDir", tree.Root() + "/\xC3\x84rger"}}).paths, V{"\xC3\x84rger/\xC3\xA9t\xC3\xA9.txt"});
}

// A name of any script. A Windows code page lacks most of them: its file calls
// give "?" for each such character, so this is a Linux case.
TEST_F(QuarnelQueryTest, NamesOfEveryScriptAnswerInAscii) {
    SKIP_ON_WINDOWS("names the ANSI code page cannot hold come from the Windows file calls with \"?\" in their place");
    StartWatcher();
    tree.File("Docs/\xE4\xB8\xAD\xE6\x96\x87.txt");
    std::string text;
    ASSERT_TRUE(WaitUntilAnswer(text, "txt", 5));
    for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
    EXPECT_NE(text.find("\\u4e2d\\u6587.txt"), std::string::npos) << text;
}

// Names from the file calls in another code page (CP1252 bytes on disk) are
// indexed in UTF-8, and the paths handed back to the file calls lead to them:
// the folder is listed, and a file added to it later is seen.
TEST_F(QuarnelQueryTest, NamesInTheCodePageAreKeptInUtf8) {
    SKIP_ON_WINDOWS("the code page is chosen with the Linux backend's VIREON_CODEPAGE; Windows takes the system's");
    codePage.emplace("VIREON_CODEPAGE", "CP1252");
    tree.File("\xC4rger/\xE9t\xE9.txt");
    StartWatcher();
    const std::string folder = "\xC3\x84rger";  // Ärger in UTF-8
    EXPECT_EQ(Ask({{"QueryStr", "\xC3\xA4rger"}}).paths, V{folder});
    tree.File("\xC4rger/\xFC.txt");
    EXPECT_TRUE(Eventually({{"QueryDir", tree.Root() + "/" + folder}},
                           {folder + "/\xC3\xA9t\xC3\xA9.txt", folder + "/\xC3\xBC.txt"}));
}

// A Linux file name may hold any bytes; Windows names are always Unicode.
// The index keeps them as they are, so a folder of such a name is listed too.
TEST_F(QuarnelQueryTest, NamesThatAreNoUtf8ComeWithReplacementCharacters) {
    SKIP_ON_WINDOWS("a file name that is no UTF-8: Windows names are always Unicode");
    tree.File("bad\xFF/inner.txt");
    StartWatcher();
    EXPECT_EQ(Ask({{"QueryStr", "inner"}}).paths, V{"bad\xEF\xBF\xBD/inner.txt"});
    tree.File("Docs/bad\xFFname.txt");
    std::string text;
    ASSERT_TRUE(WaitUntilAnswer(text, "txt", 6));
    for (unsigned char c : text) ASSERT_LT(c, 0x80) << text;
    EXPECT_NE(text.find("bad\\ufffdname.txt"), std::string::npos) << text;
}

TEST_F(QuarnelQueryTest, DocumentsThatCannotBeAnsweredSayWhy) {
    for (const char* text : {"not json", "[1,2]", "{\"cmd\":1}", "{\"cmd\":69633,\"QueryStr\":5}",
                             "{\"cmd\":69633,\"SpaceOr\":\"yes\"}", "{\"cmd\":69633,\"QueryCount\":\"9\"}", ""}) {
        auto answer = nlohmann::json::parse(AnswerQuery(shared, text));
        EXPECT_TRUE(answer["results"].is_array()) << text;
        EXPECT_EQ(answer["count"], 0) << text;
        EXPECT_FALSE(answer.value("error", "").empty()) << text;
    }
}

TEST_F(QuarnelQueryTest, IndexFollowsChangesWithinSeconds) {
    StartWatcher();
    const nlohmann::json fresh = {{"QueryStr", "fresh"}};
    EXPECT_TRUE(Ask(fresh).paths.empty());

    tree.File("Docs/fresh.txt");
    EXPECT_TRUE(Eventually(fresh, {"Docs/fresh.txt"}));
    fs::rename(tree.Root() + "/Docs/fresh.txt", tree.Root() + "/Music/fresher.txt");
    EXPECT_TRUE(Eventually(fresh, {"Music/fresher.txt"}));
    fs::remove(tree.Root() + "/Music/fresher.txt");
    EXPECT_TRUE(Eventually(fresh, {}));

    // A folder created with contents at once, then renamed, then moved out.
    fs::create_directories(tree.Root() + "/New/fresh-a/fresh-b");
    EXPECT_TRUE(Eventually(fresh, {"New/fresh-a", "New/fresh-a/fresh-b"}));
    fs::rename(tree.Root() + "/New", tree.Root() + "/Newer");
    EXPECT_TRUE(Eventually(fresh, {"Newer/fresh-a", "Newer/fresh-a/fresh-b"}));
    tree.File("Newer/fresh-a/fresh-b/fresh.txt");  // its watch moved along with it
    EXPECT_TRUE(Eventually(fresh, {"Newer/fresh-a", "Newer/fresh-a/fresh-b", "Newer/fresh-a/fresh-b/fresh.txt"}));
    fs::rename(tree.Root() + "/Newer", tree.Base() + "/outside");
    EXPECT_TRUE(Eventually(fresh, {}));

    // A tree moved in from outside the roots.
    fs::rename(tree.Base() + "/outside", tree.Root() + "/Back");
    EXPECT_TRUE(Eventually(fresh, {"Back/fresh-a", "Back/fresh-a/fresh-b", "Back/fresh-a/fresh-b/fresh.txt"}));
    fs::remove_all(tree.Root() + "/Back");
    EXPECT_TRUE(Eventually({{"QueryStr", "back"}}, {}));  // the folder itself goes last
    EXPECT_EQ(Ask(fresh).count, 0u);
    EXPECT_EQ(Ask({{"QueryStr", ""}}).count, Entries());
}

}  // namespace
