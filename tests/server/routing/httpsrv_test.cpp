// Dispatch of requests to the registered handlers, over real sockets.

#include "server/routing/httpsrv.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/HostName.h"
#include "server/routing/BasicAuth.h"
#include "server/routing/StoredPassword.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/WaitUntil.h"

namespace {

using httptest::Exchange;
using httptest::Response;

using testsupport::WaitUntil;

// Without a '?' find gives npos and substr keeps the whole URL; "/find?q=a" becomes "/find".
std::string PathOf(const THttpRequest& rq) {
    return rq.URL.substr(0, rq.URL.find('?'));
}

// Takes the requests whose path is in its list ("*" takes all) and answers
// with its name; counts how often it was asked.
class TestHandler : public IRequestHandler {
public:
    // The destroyed list may be null, which records nothing. Otherwise the handler only borrows
    // it, so the list has to outlive the handler and the server that holds it.
    TestHandler(std::string name, std::vector<std::string> paths, std::vector<std::string>* destroyed = nullptr)
        : name_(std::move(name)), paths_(std::move(paths)), destroyed_(destroyed) {}
    ~TestHandler() override {
        if (destroyed_) destroyed_->push_back(name_);
    }
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>& response) override {
        // Counted before the path is looked at, so a declined request counts too; the tests use
        // this to see how far down the list a request went.
        ++asked;
        const std::string path = PathOf(*request);
        bool mine = false;
        // An empty path list leaves this false, which makes a handler that is asked but declines
        // everything.
        for (const auto& p : paths_) mine = mine || p == "*" || p == path;
        // False passes the request on to the next handler, so the response is left untouched on
        // this way out.
        if (!mine) return false;
        response->SetStatusCode(200);
        response->Content = name_;
        return true;
    }
    std::string GetName() override { return name_; }

    // Atomic because requests on several connections can be inside one handler at once, while the
    // test thread reads the count.
    std::atomic<int> asked{0};

private:
    std::string name_;
    std::vector<std::string> paths_;
    std::vector<std::string>* destroyed_;
};

// Throws for one path and declines the others, so the same server can show both the failure and
// that it goes on serving afterwards.
class ThrowingHandler : public IRequestHandler {
public:
    bool HandleRequest(std::unique_ptr<THttpRequest>& request, std::unique_ptr<THttpRequest>&) override {
        if (PathOf(*request) == "/boom") throw std::runtime_error("handler failed");
        return false;
    }
    std::string GetName() override { return "thrower"; }
};

// Port 0 lets the system pick a free port, so tests do not collide. ListeningPort stays 0 until
// the socket is bound, hence the wait. The check is an EXPECT because ASSERT needs a void
// function; after a failure the caller gets 0.
int Activate(THttpServer& server) {
    server.SetPort("0");
    server.SetActive(true);
    EXPECT_TRUE(WaitUntil([&] { return server.ListeningPort() != 0; }));
    return server.ListeningPort();
}

TEST(HTTPServer, FirstHandlerThatTakesTheRequestAnswers) {
    auto download = std::make_shared<TestHandler>("download", std::vector<std::string>{"/download"});
    auto search = std::make_shared<TestHandler>("search", std::vector<std::string>{"/find"});
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"*"});
    THttpServer server;
    // Appending to Handlers directly and calling RegisterHandler fill the same list in call order:
    // download, search, files.
    server.Handlers.Append(download);
    server.RegisterHandler(search);
    server.RegisterHandler(files);
    const int port = Activate(server);

    EXPECT_EQ(Exchange(port, "GET /find?q=a HTTP/1.1\r\nHost: localhost\r\n\r\n").body, "search");
    EXPECT_EQ(download->asked.load(), 1);  // asked first, declined
    EXPECT_EQ(files->asked.load(), 0);     // never asked
    EXPECT_EQ(Exchange(port, "GET /download?file=x HTTP/1.1\r\nHost: localhost\r\n\r\n").body, "download");
    // Still 1 from the first request: download took this one before search had its turn.
    EXPECT_EQ(search->asked.load(), 1);
    Response other = Exchange(port, "GET /index.html HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, "files");
    // Download stands first and saw all three requests; search saw only the two that download
    // declined.
    EXPECT_EQ(download->asked.load(), 3);
    EXPECT_EQ(search->asked.load(), 2);
}

TEST(HTTPServer, RegistrationOrderIsTheRouting) {
    auto search = std::make_shared<TestHandler>("search", std::vector<std::string>{"/find"});
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"*"});
    THttpServer server;
    // The handler that takes everything stands first here, so it hides the more specific one
    // behind it. A catch-all has to be registered last.
    server.RegisterHandler(files);
    server.RegisterHandler(search);
    const int port = Activate(server);
    EXPECT_EQ(Exchange(port, "GET /find HTTP/1.1\r\nHost: localhost\r\n\r\n").body, "files");
    EXPECT_EQ(search->asked.load(), 0);
}

TEST(HTTPServer, NoHandlerTakesIt404) {
    THttpServer server;  // empty list
    const int port = Activate(server);
    Response r = Exchange(port, "GET /anything HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(r.statusLine, "HTTP/1.1 404 Not Found");
    EXPECT_EQ(r.Header("Content-Length"), "0");
    EXPECT_EQ(r.body, "");

    auto none = std::make_shared<TestHandler>("none", std::vector<std::string>{});
    THttpServer declining;
    declining.RegisterHandler(none);
    const int port2 = Activate(declining);
    EXPECT_EQ(Exchange(port2, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n").status, 404);
    // The handler was asked once and declined, so this 404 comes from reaching the end of the list
    // and not from an empty one.
    EXPECT_EQ(none->asked.load(), 1);
}

// Every answer keeps itself out of other sites' pages and out of frames,
// refusals included; a page of another site gets nothing but a navigation.
TEST(HTTPServer, AnswersStayWithThisServersOwnPages) {
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"/file"});
    THttpServer server;
    server.RegisterHandler(files);
    const int port = Activate(server);
    struct Case {
        // The head without its closing blank line; the loop adds the final CRLF.
        const char* request;
        const char* statusLine;
    };
    const Case cases[] = {
        {"GET /file HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 200 OK"},
        {"GET /none HTTP/1.1\r\nHost: localhost\r\n", "HTTP/1.1 404 Not Found"},
        {"GET /file HTTP/1.1\r\nHost: evil.example\r\n", "HTTP/1.1 421 Misdirected Request"},
        {"GET /file HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: no-cors\r\n",
         "HTTP/1.1 403 Forbidden"},
        {"GET /file HTTP/1.1\r\nHost: localhost\r\nSec-Fetch-Site: cross-site\r\nSec-Fetch-Mode: navigate\r\n",
         "HTTP/1.1 200 OK"},
        {"POST /file HTTP/1.1\r\nHost: localhost\r\nOrigin: http://evil.example\r\nContent-Length: 0\r\n",
         "HTTP/1.1 403 Forbidden"},
    };
    // The three headers are checked for the refusals as well as for the 200s, so they cannot be
    // left to the handlers: a request refused with 421 or 403 has no handler's answer to carry
    // them.
    for (const Case& c : cases) {
        const Response r = Exchange(port, std::string(c.request) + "\r\n");
        EXPECT_EQ(r.statusLine, c.statusLine) << c.request;
        EXPECT_EQ(r.Header("Cross-Origin-Resource-Policy"), "same-origin") << c.request;
        EXPECT_EQ(r.Header("X-Frame-Options"), "DENY") << c.request;
        EXPECT_EQ(r.Header("Content-Security-Policy"), "frame-ancestors 'none'") << c.request;
    }

    // Refused for a password or for too many of them.
    THttpServer guarded;
    // HashPassword returns an optional, dereferenced here for the text. The low count of 1000
    // keeps the test quick.
    guarded.SetPasswordCheck(std::make_unique<TBasicAuth>([] { return *HashPassword("pw", 1000); }));
    const int guardedPort = Activate(guarded);
    // No handler is registered, so a request that passed the password check would end as 404. The
    // 401 shows that the check comes before the dispatch.
    const Response asked = Exchange(guardedPort, "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_EQ(asked.statusLine, "HTTP/1.1 401 Unauthorized");
    EXPECT_EQ(asked.Header("X-Frame-Options"), "DENY");
    EXPECT_EQ(asked.Header("Cross-Origin-Resource-Policy"), "same-origin");
}

TEST(HTTPServer, HandlerErrorStopsTheDispatchAndTheConnection) {
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"*"});
    THttpServer server;
    server.RegisterHandler(std::make_shared<ThrowingHandler>());
    server.RegisterHandler(files);
    const int port = Activate(server);
    httptest::Connection conn(port);
    conn.Send("GET /boom HTTP/1.1\r\nHost: localhost\r\n\r\n");
    EXPECT_TRUE(conn.PeerClosed());
    // The second handler takes every path, so a count of 0 means the exception ended the dispatch
    // instead of counting as a decline.
    EXPECT_EQ(files->asked.load(), 0);
    // A new connection is served as usual: the error cost only the connection it happened on.
    EXPECT_EQ(Exchange(port, "GET /fine HTTP/1.1\r\nHost: localhost\r\n\r\n").body, "files");
}

// Only requests that name this server reach a handler; the others are
// refused before any handler is asked, and the refusal is logged.
TEST(HTTPServer, HostNamesThroughSockets) {
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"*"});
    THttpServer server;
    // A fixed machine name and list replace the default check, so the results do not depend on the
    // computer that runs the test.
    server.SetHostCheck(THostCheck("MyPC", [] { return std::vector<std::string>{"nas.example"}; }));
    server.RegisterHandler(files);
    const int port = Activate(server);
    const std::string at = std::string(":").append(std::to_string(port));
    struct Case {
        std::string head;  // after the request line
        std::string statusLine;
        bool closes;
    };
    const Case cases[] = {
        {"Host: 127.0.0.1" + at, "HTTP/1.1 200 OK", false},
        {"Host: [::1]" + at, "HTTP/1.1 200 OK", false},
        {"Host: localhost" + at, "HTTP/1.1 200 OK", false},
        {"Host: mypc" + at, "HTTP/1.1 200 OK", false},
        {"Host: MYPC.home.arpa." + at, "HTTP/1.1 200 OK", false},
        {"Host: nas.example" + at, "HTTP/1.1 200 OK", false},
        {"Host: evil.example" + at, "HTTP/1.1 421 Misdirected Request", false},
        {"Host: mypc.evil.example", "HTTP/1.1 421 Misdirected Request", false},
        {"Host: 127.0.0.1.evil.example", "HTTP/1.1 421 Misdirected Request", false},
        {"X-Host: localhost", "HTTP/1.1 400 Bad Request", true},
        {"Host: localhost\r\nHost: localhost", "HTTP/1.1 400 Bad Request", true},
    };
    for (const auto& c : cases) {
        // The handler's count runs on through all cases, and the follow-up request below adds to
        // it too, so each case compares with the value at its own start.
        const int asked = files->asked.load();
        httptest::StdoutCapture log;
        httptest::Connection conn(port);
        conn.Send("GET /find HTTP/1.1\r\n" + c.head + "\r\n\r\n");
        const Response r = conn.ReadResponse();
        EXPECT_EQ(r.statusLine, c.statusLine) << c.head;
        const bool served = r.status == 200;
        EXPECT_EQ(files->asked.load(), asked + (served ? 1 : 0)) << c.head;
        // The two refusals differ in what follows. After a 400 for a missing or repeated Host the
        // server closes the connection; after a 421 the same connection must still serve a request
        // with a good name.
        if (c.closes) {
            EXPECT_TRUE(conn.PeerClosed()) << c.head;
        } else {
            // The connection goes on.
            conn.Send("GET / HTTP/1.1\r\nHost: localhost\r\n\r\n");
            EXPECT_EQ(conn.ReadResponse().status, 200) << c.head;
        }
        if (r.status != 421) continue;
        EXPECT_EQ(r.Header("Content-Type"), "text/html; charset=utf-8") << c.head;
        EXPECT_NE(r.body.find("allowedhosts="), std::string::npos) << c.head;
        // The capture ends before its text is read.
        log.Restore();
        // substr(6) drops "Host: ", which leaves the value as it was sent, with its port if it had
        // one; the log quotes it in that form.
        EXPECT_NE(log.Text().find("Refused host \"" + c.head.substr(6) + "\""), std::string::npos) << c.head;
    }
    // HTTP/1.0 needs no Host.
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.0\r\n\r\n").statusLine, "HTTP/1.0 200 OK");
}

// The tray controller's URL names the machine's host name (or localhost when
// it has none): the server's default check lets it in.
TEST(HTTPServer, TheTraysURLNamesThisServer) {
    // No SetHostCheck call here, unlike the test above: the check the server is built with is the
    // one under test.
    THttpServer server;
    server.RegisterHandler(std::make_shared<TestHandler>("files", std::vector<std::string>{"*"}));
    const int port = Activate(server);
    const std::string name = platform::HostName().empty() ? "localhost" : platform::HostName();
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.1\r\nHost: " + name + ":" + std::to_string(port) + "\r\n\r\n").status, 200);
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.1\r\nHost: " + name + ".local\r\n\r\n").status, 200);
    EXPECT_EQ(Exchange(port, "GET / HTTP/1.1\r\nHost: " + name + ".evil.example\r\n\r\n").status, 421);
}

// An index outside the list, negative or past the end, gives null, so a caller can probe without
// asking for the count first.
TEST(HTTPServer, HandlerListAccess) {
    THttpRequestHandlers list;
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.Item(0), nullptr);
    auto a = std::make_shared<TestHandler>("a", std::vector<std::string>{});
    list.Append(a);
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Item(0), a);
    EXPECT_EQ(list.Item(0)->GetName(), "a");
    EXPECT_EQ(a.use_count(), 2);  // the caller's and the list's
    EXPECT_EQ(list.Item(1), nullptr);
    EXPECT_EQ(list.Item(-1), nullptr);
}

// Holds a request inside the handler until released.
class BlockingHandler : public IRequestHandler {
public:
    // The list must not be null, as the destructor uses it unchecked, and it must outlive the
    // handler.
    explicit BlockingHandler(std::vector<std::string>* destroyed) : destroyed_(destroyed) {}
    ~BlockingHandler() override { destroyed_->push_back("blocking"); }
    bool HandleRequest(std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& response) override {
        std::unique_lock<std::mutex> lock(mutex_);
        inside_ = true;
        changed_.notify_all();
        // The wait gives up the mutex while it sleeps, so WaitInside and Release can take it.
        // Since the flag is tested and not just the signal, a Release that came earlier is not
        // lost and a spurious wake-up changes nothing.
        changed_.wait(lock, [this] { return released_; });
        response->SetStatusCode(200);
        return true;
    }
    std::string GetName() override { return "blocking"; }
    // Returns at once when the request is already inside, so it does not matter which thread gets
    // there first.
    void WaitInside() {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return inside_; });
    }
    void Release() {
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::vector<std::string>* destroyed_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool inside_ = false, released_ = false;
};

// The server is destroyed while a request is still inside a handler. The order matters: wait until
// the request is inside, start the destruction, drop the test's reference, and only then release
// the handler.
TEST(HTTPServer, HandlersLiveUntilTheLastRequestEnds) {
    std::vector<std::string> destroyed;  // written only by the thread that destroys the server
    // A weak pointer lets the test see whether the handler is gone without keeping it alive
    // itself.
    std::weak_ptr<BlockingHandler> watch;
    auto server = std::make_unique<THttpServer>();
    {
        // The block ends this strong reference, so that afterwards the server's list is what owns
        // the handler.
        auto blocking = std::make_shared<BlockingHandler>(&destroyed);
        watch = blocking;
        server->RegisterHandler(blocking);
        server->RegisterHandler(std::make_shared<TestHandler>("second", std::vector<std::string>{"*"}, &destroyed));
    }
    const int port = Activate(*server);
    std::thread client([port] {
        // The server goes away during this exchange, so the connection may fail. An exception that
        // left the thread function would end the whole test program.
        try {
            httptest::Connection conn(port);
            conn.Send("GET /slow HTTP/1.1\r\nHost: localhost\r\n\r\n");
            conn.ReadAll();
        } catch (...) {}
    });
    auto handler = watch.lock();
    ASSERT_TRUE(handler);
    handler->WaitInside();
    // On a thread of its own, so that this one stays free to call Release. If the destructor
    // waited for the request on this thread, the release could not come.
    std::thread destroyer([&server] { server.reset(); });
    // Gives the other thread time to get into the destructor. If it is slower than that, the test
    // still passes but no longer covers the overlap.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Drop the test's own reference first: the dispatcher's counted reference
    // keeps the handler alive until its call returns.
    BlockingHandler* inside = handler.get();
    handler.reset();
    // The raw pointer is still good: the handler's call cannot return before this sets the flag,
    // and the handler lives at least until then.
    inside->Release();
    // The destroyer thread fills the list of names, so it has to be joined before the list is read
    // without a lock.
    destroyer.join();
    client.join();
    // Released after the request ended, in registration order.
    EXPECT_TRUE(watch.expired());
    EXPECT_EQ(destroyed, (std::vector<std::string>{"blocking", "second"}));
}

TEST(HTTPServer, ConcurrentRequestsShareTheHandlers) {
    auto files = std::make_shared<TestHandler>("files", std::vector<std::string>{"*"});
    THttpServer server;
    // Declines everything and stands first, so each request walks past one shared handler before
    // another takes it.
    server.RegisterHandler(std::make_shared<TestHandler>("never", std::vector<std::string>{}));
    server.RegisterHandler(files);
    const int port = Activate(server);
    std::vector<std::thread> clients;
    std::atomic<int> answered{0};
    for (int t = 0; t < 6; ++t)
        clients.emplace_back([port, &answered] {
            // Each client keeps one connection for its 20 requests, so up to six connections are
            // in the handlers at once.
            httptest::Connection conn(port);
            for (int i = 0; i < 20; ++i) {
                conn.Send("GET /p HTTP/1.1\r\nHost: localhost\r\n\r\n");
                if (conn.ReadResponse().body == "files") ++answered;
            }
        });
    for (auto& c : clients) c.join();
    // 6 clients times 20 requests. Only the right body is counted, so a lost or mixed-up answer
    // shows here.
    EXPECT_EQ(answered.load(), 120);
    // Equal to the number of requests sent: none was dispatched twice and none was dropped.
    EXPECT_EQ(files->asked.load(), 120);
}

}  // namespace
