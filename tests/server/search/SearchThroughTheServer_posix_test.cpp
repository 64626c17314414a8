// Searches from a browser's point of view: the real vireon program on a free
// port, with the real quarnel indexing a small temporary tree, or with a
// stand-in search application inside this test that records the queries and
// answers what the test says. Every process is started here and killed by its
// id; the runtime, configuration and home folders are private to the test.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "platform/winmsg.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ScopedEnv.h"

// Handed to posix_spawn, so started programs inherit the environment as it is at that moment,
// including what ScopedEnv has set by then.
extern char** environ;

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// Set by the build: the folder that holds both the vireon and the quarnel programs.
const std::string BinDir = VIREON_BIN_DIR;

// Checks at once and then every 50 milliseconds until the condition holds or the time is up. The
// steady clock keeps a change of the system time from cutting the wait short. The limit is looked
// at only between checks, so a condition that blocks can run past it.
bool WaitUntil(const std::function<bool()>& condition, int seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

using testsupport::FreePort;

// A started program whose standard input is a pipe held open and whose output
// goes to a file. Destroying it kills it by its id.
class Program {
public:
    // Failures are not reported here. If the pipe or the start fails, pid_ stays or becomes -1,
    // the destructor has no process to kill, and the test notices when its wait for the program
    // runs out.
    Program(const std::string& path, const std::vector<std::string>& args, const std::string& log) {
        int in[2];
        // Close-on-exec keeps both pipe ends out of every started program. The child still gets
        // its input, because the copy that dup2 makes as descriptor 0 does not carry the flag.
        if (::pipe2(in, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        // The actions run in the order they were added, so descriptor 1 is already the log file
        // when it is copied to 2, and both streams end up in the same file.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        // store has to be complete before argv takes pointers into it: adding a string later could
        // move the others and leave those pointers dangling. The list ends with a null pointer, as
        // exec requires.
        std::vector<std::string> store{path};
        store.insert(store.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : store) argv.push_back(a.data());
        argv.push_back(nullptr);
        // posix_spawn returns its error number, and after a failure the pid it was given is
        // unspecified, hence the reset to -1.
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        ::close(in[0]);
        // Kept open for the life of the object, so the program does not see the end of its
        // standard input.
        input_ = in[1];
    }
    ~Program() {
        // The check matters: kill with a pid of -1 would signal every process this user may
        // signal. Waiting afterwards reaps the child, so it is really gone, along with its port
        // and window, before the next test begins.
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (input_ >= 0) ::close(input_);
    }
    // A copy would kill the same pid and close the same descriptor a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int input_ = -1;
};

using testsupport::ScopedEnv;

// An ASCII text as the server escapes it in a query document.
std::string EscapedAsSent(const std::string& text) {
    std::string escaped;
    for (unsigned char c : text) {
        if (std::isalnum(c))
            escaped += static_cast<char>(c);
        else if (c == '/')
            escaped += "\\/";
        else
            escaped += "\\u00" + std::string(1, "0123456789abcdef"[c >> 4]) + "0123456789abcdef"[c & 15];
    }
    return escaped;
}

// A search application inside the test: owns the endpoint window, records each
// query document and answers every query with `answer`, afterwards, from its
// own thread.
class StandInQuarnel {
public:
    explicit StandInQuarnel(std::string answer) : answer_(std::move(answer)) {
        // The thread starts in the constructor's body, when all members exist, including those
        // declared after thread_. The constructor then waits until the window has its title, so a
        // search sent right after construction finds it.
        thread_ = std::thread([this] { Run(); });
        WaitUntil([this] { return ready_.load(); }, 30);
    }
    ~StandInQuarnel() {
        // Run looks at the flag on each turn of its loop. The window is a local of Run, so once
        // join returns it is gone and another StandInQuarnel can use the same class and title.
        stop_ = true;
        thread_.join();
    }
    // Returns a copy made under the lock, because the other thread may be adding a query at the
    // same time.
    std::vector<std::string> Queries() {
        std::lock_guard<std::mutex> guard(mutex_);
        return queries_;
    }

private:
    void Run() {
        // The windows still to be answered. The handler only notes them and the loop below sends
        // the answers: WM_COPYDATA is sent synchronously, so the client is still waiting for the
        // handler's return value and should not have to take in an answer at that moment.
        std::vector<platform::WindowHandle> replyTo;
        platform::MessageWindow window("TPUtilWindow", [&](const platform::WindowMessage& m) -> std::intptr_t {
            if (m.message != platform::WM_COPYDATA) return 0;
            std::lock_guard<std::mutex> guard(mutex_);
            // The text is taken by its size and not up to a terminating zero. For WM_COPYDATA,
            // wParam holds the sender's window, which is where the answer goes.
            queries_.emplace_back(m.copyData ? reinterpret_cast<const char*>(m.copyData) : "", m.copySize);
            replyTo.push_back(static_cast<platform::WindowHandle>(m.wParam));
            return 1;
        });
        // The title comes last, when the handler is already in place, so whoever finds the window
        // by class and title can use it at once.
        window.SetTitle("QX_Quarnel_RPC_Server");
        ready_ = true;
        while (!stop_) {
            // The wait is bounded so that the loop comes back to look at stop_ even when no
            // message arrives.
            window.WaitForMessage(20);
            while (auto m = window.Peek()) window.Dispatch(*m);
            for (platform::WindowHandle client : replyTo) {
                // Points straight into answer_, which does not change after construction and so
                // can be read here without the lock.
                platform::CopyData copy{0x00FF99FF, answer_.data(), static_cast<std::uint32_t>(answer_.size())};
                platform::SendWindowMessage(client, platform::WM_COPYDATA, window.Handle(), 0, &copy, 1000);
            }
            // Without this every earlier client would get the answer again on each turn.
            replyTo.clear();
        }
    }

    std::string answer_;
    std::thread thread_;
    // Atomic because one thread sets each flag while the other reads it, outside the mutex, which
    // guards queries_.
    std::atomic<bool> ready_{false}, stop_{false};
    std::mutex mutex_;
    std::vector<std::string> queries_;
};

class SearchTest : public ::testing::Test {
protected:
    // The order of these members matters. The paths below are built from folders, so it comes
    // first, and HOME is replaced before any program can start. The programs come last and are
    // therefore destroyed first, so they are killed while their folders still exist.
    testsupport::PrivateFolders folders;
    ScopedEnv home{"HOME", folders.Root() + "/home"};
    std::string tree = folders.Root() + "/tree";
    std::string ini = folders.Root() + "/config.ini";
    int port = FreePort();
    std::unique_ptr<Program> vireon, quarnel;

    // Starts nothing: each test decides on its settings, on its files and on which search
    // application is there before the server comes up.
    void SetUp() override {
        fs::create_directories(folders.Root() + "/home");
        fs::create_directories(tree);
    }

    std::string Write(const std::string& relative, const std::string& content) {
        const std::string path = tree + "/" + relative;
        // The relative name may contain folders; they are created as needed and become entries of
        // the index too.
        fs::create_directories(fs::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The tree is shared unless `settings` names the shared folders itself.
    void StartServer(const std::string& settings = "", const std::string& bin = BinDir) {
        // Looks for "dirs=" anywhere in the settings, so even an empty "dirs=" line keeps the tree
        // from being shared. The path is quoted, as in the lists the tests write themselves.
        const std::string shared = settings.find("dirs=") == std::string::npos ? "dirs=\"" + tree + "\"\n" : "";
        // Searching is what these tests are about, not signing in: every peer is in.
        std::ofstream(ini) << "[server]\nport=" << port << "\naccess=open\n[settings]\n" << shared << settings;
        // The configuration is fully written by now, since its stream closed at the end of the
        // statement above. [settings] is its last section, so a line appended to the file later
        // still belongs there.
        vireon = std::make_unique<Program>(bin + "/vireon", std::vector<std::string>{"-config", ini},
                                           folders.Root() + "/vireon.log");
        // A connection that can be opened is the sign that the server listens; the constructor
        // throws until then. The assertion leaves only StartServer, not the test that called it.
        ASSERT_TRUE(WaitUntil([&] {
            try {
                httptest::Connection c(port);
                return true;
            } catch (const std::exception&) {
                return false;
            }
        })) << "vireon does not listen";
    }

    // quarnel over the tree; waits until it has indexed `entries` files and folders.
    void StartQuarnel(std::size_t entries) {
        // Call this after StartServer: the progress of the indexing is read through the server's
        // own search.
        quarnel = std::make_unique<Program>(BinDir + "/quarnel", std::vector<std::string>{"--root", tree},
                                            folders.Root() + "/quarnel.log");
        // No search before its window exists: the server would start a quarnel of its own.
        ASSERT_TRUE(WaitUntil([] { return platform::FindTopWindow("TPUtilWindow", "QX_Quarnel_RPC_Server") != 0; }))
            << "quarnel did not come up";
        // A search without a term matches everything, and "count" is the total however small the
        // page, so asking for one result is enough. The status is checked first because parsing
        // the body of a refused search would throw.
        ASSERT_TRUE(WaitUntil([&] {
            httptest::Response r = Get("/find?format=json&count=1");
            return r.status == 200 && Json::parse(r.body)["count"] == entries;
        })) << "quarnel did not index the tree";
    }

    httptest::Response Get(const std::string& target) {
        try {
            // "Connection: close" asks the server to close the connection once it has answered.
            return httptest::Exchange(port,
                                      "GET " + target + " HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n");
        } catch (const std::exception&) {
            return {};  // no response at all: status 0
        }
    }

    // The checks here are not fatal, since a function that returns a value cannot use ASSERT.
    // After a failed request the caller gets a null document.
    Json Find(const std::string& query) {
        httptest::Response r = Get("/find?format=json&" + query);
        EXPECT_EQ(r.status, 200) << query;
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        for (unsigned char c : r.body) EXPECT_LT(c, 0x80) << "JSON output must be ASCII";
        return r.status == 200 ? Json::parse(r.body) : Json();
    }

    static std::vector<std::string> Names(const Json& answer) {
        std::vector<std::string> names;
        for (const Json& item : answer["results"]) names.push_back(item["file"]);
        // Sorted so that tests do not depend on the order of the results. The order is by bytes,
        // with capitals first, which is why expected lists have "Report3.TXT" ahead of "report
        // 1.txt".
        std::sort(names.begin(), names.end());
        return names;
    }
};

// ---- with the real quarnel -----------------------------------------------------------

class RealSearchTest : public SearchTest {
protected:
    void SetUp() override {
        SearchTest::SetUp();
        // 1536 bytes, so that the size text has a decimal: 1.5 KB.
        Write("docs/report 1.txt", std::string(1536, 'r'));
        Write("docs/report 2.txt", "two");
        Write("docs/Report3.TXT", "three");
        Write("notes/summary.md", "summary");
        Write("中文报告.txt", "chinese");
        // 2 folders + 5 files
        StartServer();
        StartQuarnel(7);
    }
};

TEST_F(RealSearchTest, JsonAndHtmlAnswers) {
    // Without casesensitive the term matches "Report3.TXT" as well. The folders docs and notes do
    // not contain it.
    Json answer = Find("term=report");
    EXPECT_EQ(answer["count"], 3);
    EXPECT_EQ(Names(answer), (std::vector<std::string>{"Report3.TXT", "report 1.txt", "report 2.txt"}));
    for (const Json& item : answer["results"]) {
        // The full path is replaced by "file" and "dir", and links appear in JSON only when the
        // request asks for them.
        EXPECT_FALSE(item.contains("FileName"));
        EXPECT_FALSE(item.contains("filelink"));
        if (item["file"] == "report 1.txt") {
            EXPECT_EQ(item["dir"], tree + "/docs/");
            EXPECT_EQ(item["size"], 1536);
            EXPECT_EQ(item["sizestr"], "1.5 KB");
            // The length of a time such as "2012-01-31 06:34:51": ten characters for the date, a
            // space and eight for the time. The files are new, so the exact value is not known.
            EXPECT_EQ(item["timestr"].get<std::string>().size(), 19u);
            EXPECT_GT(item["time"].get<std::int64_t>(), 0);
        }
    }

    httptest::Response html = Get("/find?term=report");
    EXPECT_EQ(html.status, 200);
    EXPECT_EQ(html.Header("Content-Type"), "text/html; charset=utf-8");
    // rfind with position 0 can match only at the very start, so a result of 0 means the body
    // begins with this text.
    EXPECT_EQ(html.body.rfind(
                  "<div id=\"summary\">Total Results: <span>3</span>, showing <span>1</span>  to <span>3</span></div>"
                  "<table width=100%><tr><th>Filename</th>",
                  0),
              0u);
    // The file holds 7 bytes, and 7 / 1024 is about 0.007, shown as 0.01 KB.
    EXPECT_NE(Get("/find?term=%E4%B8%AD").body.find(">中文报告.txt</a></td><td>" + tree + "/</td><td>0.01 KB</td>"),
              std::string::npos);
    // "json" only in small letters.
    EXPECT_EQ(Get("/find?term=report&format=JSON").Header("Content-Type"), "text/html; charset=utf-8");
}

TEST_F(RealSearchTest, Paging) {
    // The test assumes no particular order. It learns the order from the full answer and then
    // checks that the pages cut that same order into pieces.
    const Json all = Find("term=report");
    std::vector<std::string> order;
    for (const Json& item : all["results"]) order.push_back(item["file"]);
    ASSERT_EQ(order.size(), 3u);

    Json first = Find("term=report&count=2");
    // "from" counts from zero, so 2 skips two results and leaves the third.
    Json second = Find("term=report&count=2&from=2");
    ASSERT_EQ(first["results"].size(), 2u);
    ASSERT_EQ(second["results"].size(), 1u);
    EXPECT_EQ(first["results"][0]["file"], order[0]);
    EXPECT_EQ(first["results"][1]["file"], order[1]);
    EXPECT_EQ(second["results"][0]["file"], order[2]);
    // The total covers all matches, not the single one on this page.
    EXPECT_EQ(second["count"], 3);
    EXPECT_EQ(Find("term=report&count=0")["results"].size(), 3u);  // 0: a page of 25
    // Two of the seven entries remain from offset 5, and the page size cuts them to one.
    EXPECT_EQ(Find("count=1&from=5")["results"].size(), 1u);

    const std::string html = Get("/find?term=report&count=2&from=2").body;
    EXPECT_NE(html.find("showing <span>3</span>  to <span>3</span>"), std::string::npos);
}

TEST_F(RealSearchTest, Flags) {
    EXPECT_EQ(Names(Find("term=Report&casesensitive=on")), std::vector<std::string>{"Report3.TXT"});
    EXPECT_EQ(Find("term=Report&casesensitive=ON")["count"], 3);  // only "on" switches it on
    // The plus sign stands for a space, so the term has two words, and with anyword one of them is
    // enough. With includedirs alone only folders are returned.
    EXPECT_EQ(Names(Find("term=docs+notes&anyword=on&includedirs=on")), (std::vector<std::string>{"docs", "notes"}));
    EXPECT_EQ(Find("term=docs+notes&includedirs=on")["count"], 0);  // both words in one name
    // "Report3.TXT" is out because the digit runs on from the word; in the other two a space
    // follows it.
    EXPECT_EQ(Names(Find("term=report&wholewords=on&includefiles=on")),
              (std::vector<std::string>{"report 1.txt", "report 2.txt"}));
    EXPECT_EQ(Names(Find("filter=*.md")), std::vector<std::string>{"summary.md"});
}

TEST_F(RealSearchTest, ChineseTerm) {
    Json answer = Find("term=%E4%B8%AD%E6%96%87");
    EXPECT_EQ(Names(answer), std::vector<std::string>{"中文报告.txt"});
    const std::string raw = Get("/find?format=json&term=%E4%B8%AD%E6%96%87").body;
    // Everything but letters and digits is escaped in the JSON output, even the dot. The space
    // after the colon comes from the indented form.
    EXPECT_NE(raw.find(R"("file": "\u4e2d\u6587\u62a5\u544a\u002etxt")"), std::string::npos) << raw;
    // Not UTF-8: searched for as an empty term, which matches everything.
    EXPECT_EQ(Find("term=%E4%B8")["count"], 7);
}

TEST_F(RealSearchTest, DownloadLinksLeadBackToTheFiles) {
    // Each name has something that a link or a page gives a meaning of its own: a space, a plus,
    // the start of a fragment, the escape sign, characters outside ASCII and a tag. The position
    // in the list is also the content of the file, which is how the loop below recognizes it.
    const std::vector<std::string> names = {"with space.bin", "a+b.bin",       "c#1.bin",
                                            "100%.bin",       "文件 下载.bin", "<img src=x onerror=alert(1)>.bin"};
    for (std::size_t i = 0; i < names.size(); ++i) Write("dl/" + names[i], "content " + std::to_string(i));
    // quarnel is already running, so the new files turn up in its index only after a while.
    ASSERT_TRUE(WaitUntil([&] { return Find("filter=*.bin")["count"] == names.size(); }));

    const std::string html = Get("/find?filter=*.bin").body;
    // The script-like name shows as text.
    EXPECT_EQ(html.find("<img"), std::string::npos);
    EXPECT_NE(html.find(">&lt;img src=x onerror=alert(1)&gt;.bin</a>"), std::string::npos);

    std::size_t links = 0;
    // Walks through the anchors of the page. The text searched for is nine characters long, so the
    // link starts at 9 and runs to the next double quote.
    for (std::size_t at = html.find("<a href=\""); at != std::string::npos; at = html.find("<a href=\"", at + 1)) {
        const std::size_t start = at + 9;
        const std::string link = html.substr(start, html.find('"', start) - start);
        // The next closing angle bracket ends the opening tag. One that belongs to the name cannot
        // be hit, because it is %3E in the link and an entity in the text.
        const std::size_t nameAt = html.find('>', start) + 1;
        const std::string shown = html.substr(nameAt, html.find("</a>", nameAt) - nameAt);
        ASSERT_EQ(link.rfind("/download?file=", 0), 0u) << link;
        httptest::Response file = Get(link);
        EXPECT_EQ(file.status, 200) << link;
        // The content ends in the file's index, a single digit because there are fewer than ten
        // names. A character below "0" wraps round to a huge index, so the check below stops the
        // test before names is read with it.
        const std::size_t index = static_cast<std::size_t>(file.body.back() - '0');
        ASSERT_LT(index, names.size()) << link;
        EXPECT_EQ(file.body, "content " + std::to_string(index)) << link;
        // The row showing the name links to that very file.
        std::string expected = names[index];
        // Angle brackets are the only characters in these names that HTML escapes, so replacing
        // them is enough to predict the visible text. The search goes on behind each replacement.
        for (auto [from, to] : {std::pair<std::string, std::string>{"<", "&lt;"}, {">", "&gt;"}}) {
            for (std::size_t p = expected.find(from); p != std::string::npos; p = expected.find(from, p + to.size()))
                expected.replace(p, from.size(), to);
        }
        EXPECT_EQ(shown, expected) << link;
        ++links;
    }
    // The checks in the loop would pass on a page without any link, so the number is compared too.
    EXPECT_EQ(links, names.size());
}

// ---- when quarnel is not running ----------------------------------------------------------

// The quarnel that the server started: found by its window, killed by its id.
class StartedQuarnel {
public:
    // This quarnel is not a child of the test process, so it can be killed but not waited for. The
    // check on 0 is needed because kill with pid 0 would signal the test's own process group.
    ~StartedQuarnel() {
        if (pid_ > 0) ::kill(static_cast<pid_t>(pid_), SIGKILL);
    }
    // Asks anew on each call and overwrites the pid, which is 0 again when there is no window.
    // That makes it fit for WaitUntil.
    bool Find() {
        const platform::WindowHandle window = platform::FindTopWindow("TPUtilWindow", "QX_Quarnel_RPC_Server");
        pid_ = window ? platform::WindowProcess(window) : 0;
        return pid_ > 0;
    }
    std::uint32_t Pid() const { return pid_; }

private:
    std::uint32_t pid_ = 0;
};

TEST_F(SearchTest, FirstSearchStartsQuarnelAndAnswers404) {
    Write("only.txt", "x");
    fs::create_directories(folders.Config() + "/quarnel");
    // The server starts quarnel with "-tray" and no root, as checked below, so the folder to index
    // has to come from quarnel's own configuration. It must be written before the first search.
    std::ofstream(folders.Config() + "/quarnel/quarnel.conf") << "root = " << tree << "\n";
    StartServer();

    StartedQuarnel started;
    httptest::Response first = Get("/find?term=only&format=json");
    // The first search does not wait for quarnel to come up. It answers without a body, even
    // though JSON was asked for.
    EXPECT_EQ(first.status, 404);
    EXPECT_EQ(first.Header("Content-Length"), "0");
    EXPECT_EQ(first.body, "");
    EXPECT_FALSE(first.Has("Content-Type"));

    ASSERT_TRUE(WaitUntil([&] { return started.Find(); })) << "quarnel was not started";
    // Linux ends every argument in this file with a zero byte. The expected text adds each one as
    // a string of length 1, because a plain literal would stop at it.
    std::ifstream cmdline("/proc/" + std::to_string(started.Pid()) + "/cmdline");
    std::string args((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    EXPECT_EQ(args, BinDir + "/quarnel" + std::string(1, '\0') + "-tray" + std::string(1, '\0'));

    // Once it is up, searches succeed.
    ASSERT_TRUE(WaitUntil([&] {
        httptest::Response r = Get("/find?term=only&format=json");
        return r.status == 200 && Json::parse(r.body)["count"] == 1;
    }));
}

TEST_F(SearchTest, WithNothingToStartTheJsonAnswerSaysNotInstalled) {
    // A server folder without quarnel beside it, and nothing registered.
    const std::string bin = folders.Root() + "/bin";
    fs::create_directories(bin);
    // Copying the program into an empty folder is what leaves it without quarnel at its side.
    fs::copy_file(BinDir + "/vireon", bin + "/vireon");
    StartServer("", bin);

    httptest::Response json = Get("/find?term=x&format=json");
    EXPECT_EQ(json.status, 404);
    EXPECT_EQ(json.Header("Content-Type"), "application/json");
    const Json answer = Json::parse(json.body, nullptr, false);
    EXPECT_EQ(answer["code"], "notinstalled") << json.body;
    // The folder of the program that is actually running, with a closing slash, and the
    // configuration file it was given.
    EXPECT_EQ(answer["serverdir"], bin + "/");
    EXPECT_EQ(answer["config"], ini);
    // Other peers see the 404 without a body as before.
    httptest::Response html = Get("/find?term=x");
    EXPECT_EQ(html.status, 404);
    EXPECT_EQ(html.body, "");
}

// ---- with a stand-in search application -----------------------------------------------------

TEST_F(SearchTest, QueryDocumentAsSent) {
    // Created before the server gets its first search; with no such window the server would try to
    // start a quarnel instead.
    StandInQuarnel standIn(R"({"results":[],"count":0})");
    // The first folder needs quotes for its space, and neither has to exist for the query to name
    // it. The page size of 10 differs from 25 so that the two defaults can be told apart below.
    StartServer("dirs=\"" + tree + "/My Docs\";/srv\ndefaultpagesize=10\n");

    // Three requests, three documents. The first has no count and takes the configured 10, keeps
    // its negative offset, and its anyword=ON does not count as on. The second asks for 0, which
    // means 25 and not the configured size. The third has a byte that is not UTF-8, so its term is
    // sent empty.
    EXPECT_EQ(Get("/find?term=a%2Bb&filter=*.txt&from=-3&anyword=ON&wholewords=on&timeout=5000").status, 200);
    EXPECT_EQ(Get("/find?term=%E4%B8%AD&count=0&includedirs=on&casesensitive=on&includefiles=on").status, 200);
    EXPECT_EQ(Get("/find?term=%FF&count=3").status, 200);
    // Not "/find": no search at all.
    for (const char* target : {"/find/", "/Find", "/find/x", "/finder"})
        EXPECT_EQ(Get(target).body, "Not found.") << target;

    const std::string dir = EscapedAsSent(tree + "/My Docs");
    // Compared as exact text, so the order of the members and the escapes are part of the test.
    // The timeout of the first request does not appear in its document.
    const std::vector<std::string> expected = {
        R"({"cmd":69633,"ExcludeDir":"","QueryStr":"a\u002bb","QueryFilter":"\u002a\u002etxt","QueryDir":")" + dir +
            R"(\u003b\/srv","QueryFrom":-3,"QueryCount":10,"SpaceOr":false,"WholeWords":true,"IncludeDir":false,)"
            R"("IncludeFiles":false,"CaseSensitive":false,"SkipHidden":true})",
        R"({"cmd":69633,"ExcludeDir":"","QueryStr":"\u4e2d","QueryFilter":"","QueryDir":")" + dir +
            R"(\u003b\/srv","QueryFrom":0,"QueryCount":25,"SpaceOr":false,"WholeWords":false,"IncludeDir":true,)"
            R"("IncludeFiles":true,"CaseSensitive":true,"SkipHidden":true})",
        R"({"cmd":69633,"ExcludeDir":"","QueryStr":"","QueryFilter":"","QueryDir":")" + dir +
            R"(\u003b\/srv","QueryFrom":0,"QueryCount":3,"SpaceOr":false,"WholeWords":false,"IncludeDir":false,)"
            R"("IncludeFiles":false,"CaseSensitive":false,"SkipHidden":true})",
    };
    // No waiting is needed: a query is recorded before it is answered, and every request above has
    // returned. The equal length also shows that the targets other than /find sent no query.
    EXPECT_EQ(standIn.Queries(), expected);
}

TEST_F(SearchTest, MembersOfTheAnswerPassThroughInOrder) {
    const std::string file = Write("a b.txt", "abc");
    // "engine", "score", "tags" and "took" mean nothing to the completion of results; they are
    // there to show what happens to members it does not use.
    StandInQuarnel standIn(R"({"engine":"x","results":[{"score":0.5,"FileName":")" + file +
                           R"(","tags":["t"]}],"count":1,"took":"3 ms"})");
    StartServer();
    const std::string body = Get("/find?format=json").body;
    const Json answer = Json::parse(body);
    // The ordered JSON type keeps members as they stand in the text, so these lists show the order
    // actually sent. "FileName" disappears, the members that stay close up, and the new ones
    // follow.
    std::vector<std::string> keys, itemKeys;
    for (auto it = answer.begin(); it != answer.end(); ++it) keys.push_back(it.key());
    for (auto it = answer["results"][0].begin(); it != answer["results"][0].end(); ++it) itemKeys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"engine", "results", "count", "took"}));
    EXPECT_EQ(itemKeys,
              (std::vector<std::string>{"score", "tags", "file", "dir", "size", "sizestr", "timestr", "time"}));
    EXPECT_EQ(answer["results"][0]["score"], 0.5);
    EXPECT_EQ(answer["took"], "3 ms");
    EXPECT_EQ(answer["results"][0]["size"], 3);
    // Text that is only passed on is escaped like the server's own, here the space.
    EXPECT_NE(body.find(R"("took": "3\u0020ms")"), std::string::npos) << body;
}

TEST_F(SearchTest, AnswerThatIsNotJsonClosesTheConnectionWithoutResponse) {
    for (const std::string answer : {"this is not JSON", R"({"count":1})", R"({"results":"none"})"}) {
        // A new search application for each answer, gone at the end of the turn. The server is
        // started once and has to find the new window on each search.
        StandInQuarnel standIn(answer);
        if (!vireon) StartServer();
        httptest::Connection c(port);
        // Sent without asking for the connection to be closed, so that the closing is the server's
        // own doing.
        c.Send("GET /find?term=x HTTP/1.1\r\nHost: localhost\r\n\r\n");
        EXPECT_TRUE(c.PeerClosed()) << answer;
    }
    // The server goes on serving.
    EXPECT_EQ(Get("/nothing-here").body, "Not found.");
}

TEST_F(SearchTest, SortFolderAndLinksAreAdditions) {
    const std::string file = Write("a+b.txt", "abc");
    StandInQuarnel standIn(R"({"results":[{"FileName":")" + file + R"("}],"count":1})");
    // /srv comes first and the tree second, which the order in "QueryDir" shows further down.
    StartServer("dirs=/srv;\"" + tree + "\"\n");

    // The folder /srv/x lies below the configured /srv, so the search is narrowed to it. The
    // result lies in the tree all the same and stays, because results are held against the shared
    // folders and not against the folder searched in.
    const Json linked = Find("sort=size&in=%2Fsrv%2Fx&links=on");
    EXPECT_EQ(linked["download"], true);
    // The link names the file and carries its signature, so it works on its own.
    const std::string link = linked["results"][0]["filelink"];
    // Only the part before the expiry is compared, as the expiry and the signature change from run
    // to run. The plus sign is escaped and the slashes are not.
    EXPECT_EQ(link.substr(0, link.find("&exp=")), "/download?file=" + tree + "/a%2Bb.txt");
    EXPECT_NE(link.find("&sig="), std::string::npos) << link;
    EXPECT_EQ(Get(linked["results"][0]["filelink"]).body, "abc");
    // An unknown order and a folder outside the configured ones are ignored.
    EXPECT_EQ(Find("sort=random&in=%2Fetc")["results"].size(), 1u);
    // Two searches, two queries; fetching the file in between does not ask the search application.
    const std::vector<std::string> queries = standIn.Queries();
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_NE(queries[0].find(R"("QueryDir":"\/srv\/x")"), std::string::npos) << queries[0];
    EXPECT_NE(queries[0].find(R"("SortBy":"size")"), std::string::npos) << queries[0];
    // With the folder refused, the query falls back to all configured folders and does not come
    // out empty.
    EXPECT_NE(queries[1].find(R"("QueryDir":"\/srv\u003b)"), std::string::npos) << queries[1];
    EXPECT_EQ(queries[1].find("SortBy"), std::string::npos) << queries[1];

    // The line lands in [settings], the last section of the file, and takes effect in a server
    // that is already running.
    std::ofstream(ini, std::ios::app) << "enabledownload=0\n";
    const Json unlinked = Find("links=on");
    EXPECT_EQ(unlinked["download"], false);
    EXPECT_FALSE(unlinked["results"][0].contains("filelink"));
}

TEST_F(SearchTest, ContentSearchesPassSnippetsAndMarks) {
    const std::string file = Write("notes.txt", "n");
    // The escape pair is a single emoji, but it counts as two units in the marks. That puts
    // "budget" at 24: the emoji takes 21 and 22 and a space takes 23. Counted in whole characters
    // it would be 23.
    const std::string item =
        R"({"FileName":")" + file + R"(","Snippet":"a <script>x</script> \ud83d\ude00 budget & co")";
    // The answer is what the application returns and the request is added to the term. The html is
    // a piece that the page must contain. In the second case [2,8] covers the opening script tag
    // and stays. [3,1] lies inside it, [34,2] would end at 36 while the snippet has 35 units,
    // [24,"6"] has a text for its length, and [40,1] starts behind the end.
    struct Case {
        std::string answer;
        std::string request;
        Json content;  // null: no member
        Json marks;    // null: no snippet
        std::string html;
    } cases[] = {
        {R"({"results":[)" + item + R"(,"Marks":[[24,6]]}],"count":1,"Content":true})", "content=on", true,
         Json::parse("[[24,6]]"),
         "notes.txt</a><div class=\"snippet\">a &lt;script&gt;x&lt;/script&gt; \xF0\x9F\x98\x80 <mark>budget</mark>"
         " &amp; co</div></td>"},
        // Marks out of order, overlapping, outside the snippet or malformed are dropped.
        {R"({"results":[)" + item + R"(,"Marks":[[2,8],[3,1],[34,2],[24,"6"],[40,1]]}],"count":1,"Content":true})",
         "content=on", true, Json::parse("[[2,8]]"),
         "<div class=\"snippet\">a <mark>&lt;script&gt;</mark>x&lt;/script&gt; \xF0\x9F\x98\x80 budget &amp; co</div>"},
        // The application searched names only.
        {R"({"results":[{"FileName":")" + file + R"("}],"count":1})", "content=on", false, nullptr,
         "notes.txt</a></td>"},
        {R"({"results":[{"FileName":")" + file + R"("}],"count":1})", "", nullptr, nullptr, "notes.txt</a></td>"},
    };
    for (const Case& c : cases) {
        StandInQuarnel standIn(c.answer);
        if (!vireon) StartServer();
        const Json found = Find("term=budget&" + c.request);
        // An absent member is turned into null, so one comparison covers both "has this value" and
        // "is not there".
        EXPECT_EQ(found.contains("content") ? found["content"] : Json(), c.content) << c.answer;
        EXPECT_FALSE(found.contains("Content"));
        ASSERT_EQ(found["results"].size(), 1u) << c.answer;
        const Json& result = found["results"][0];
        EXPECT_EQ(result.contains("marks") ? result["marks"] : Json(), c.marks) << c.answer;
        if (!c.marks.is_null()) {
            // In JSON the snippet keeps its tags as plain text; turning them into entities is left
            // to the HTML form.
            EXPECT_EQ(result["snippet"], "a <script>x</script> \xF0\x9F\x98\x80 budget & co");
        }
        const std::string html = Get("/find?term=budget&" + c.request).body;
        EXPECT_NE(html.find(c.html), std::string::npos) << html;
        EXPECT_EQ(html.find("<script>"), std::string::npos) << html;
        const std::vector<std::string> queries = standIn.Queries();
        ASSERT_FALSE(queries.empty());
        // Both searches of this turn are recorded and the first is the JSON one. The request for
        // content is passed on exactly when the browser made it.
        EXPECT_EQ(queries[0].find(R"("Content":true)") != std::string::npos, !c.request.empty()) << queries[0];
    }
}

TEST_F(SearchTest, ResultsOutsideTheSharedFoldersAreDroppedAndTheTotalFollows) {
    const std::string shown = Write("shared/report.txt", "r");
    // Lies in the tree but beside the shared folder, which is only the "shared" folder in it. The
    // next two lie inside that folder, each below one whose name starts with a dot.
    const std::string outside = Write("report.txt", "o");
    const std::string hidden = Write("shared/.cache/report.txt", "h");
    const std::string secret = Write("shared/.ssh/report", "s");
    std::string answer = R"({"results":[)";
    for (const std::string& path : {outside, shown, hidden, secret}) answer += R"({"FileName":")" + path + R"("},)";
    // Each entry was added with a comma, so the last comma is turned into the bracket that closes
    // the list.
    answer.back() = ']';
    answer += R"(,"count":10})";
    StandInQuarnel standIn(answer);
    StartServer("dirs=\"" + tree + "/shared\"\n");

    const Json found = Find("term=report&links=on");
    // Three of the four results are dropped, and the reported 10 goes down to 7 with them.
    EXPECT_EQ(found["count"], 7);
    ASSERT_EQ(found["results"].size(), 1u);
    EXPECT_EQ(found["results"][0]["dir"], tree + "/shared/");
    EXPECT_EQ(Get(found["results"][0]["filelink"]).body, "r");
    const std::string html = Get("/find?term=report").body;
    EXPECT_EQ(
        html.rfind("<div id=\"summary\">Total Results: <span>7</span>, showing <span>1</span>  to <span>1</span>", 0),
        0u)
        << html;
    // Downloads follow the same rule as the search: asking for a dropped path directly is answered
    // with 404.
    for (const std::string& refused : {outside, hidden, secret})
        EXPECT_EQ(Get("/download?file=" + refused).status, 404) << refused;
}

TEST_F(SearchTest, WithoutDirsTheUserFoldersAreSearchedAndWithoutThoseNothingIs) {
    StandInQuarnel standIn(R"({"results":[],"count":0})");
    // The empty entry is passed on purpose, since without "dirs=" in the settings StartServer
    // would share the tree.
    StartServer("dirs=\n");
    // No standard folder exists yet: the search application is not asked.
    EXPECT_EQ(Find("term=x")["count"], 0);
    EXPECT_TRUE(standIn.Queries().empty());

    // Created while the server is running and found by the next search, so the list of folders is
    // worked out anew and not once at the start.
    fs::create_directories(folders.Root() + "/home/Documents");
    fs::create_directories(folders.Root() + "/home/Music");
    EXPECT_EQ(Find("term=x")["count"], 0);
    const std::vector<std::string> queries = standIn.Queries();
    // Only the second search reached the application; the first was answered with an empty result
    // by the server itself.
    ASSERT_EQ(queries.size(), 1u);
    // The home folder is the private one that the fixture put into HOME. Only the two folders that
    // exist are named, joined by an escaped semicolon.
    const std::string escaped = EscapedAsSent(folders.Root() + "/home/");
    EXPECT_NE(queries[0].find(R"("QueryDir":")" + escaped + "Documents\\u003b" + escaped + R"(Music")"),
              std::string::npos)
        << queries[0];
}

}  // namespace
