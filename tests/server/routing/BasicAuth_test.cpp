// The server's password over real sockets: the answers to each kind of
// credentials, the back-off of an address after wrong passwords, and a log
// that never shows a secret.

#include "server/routing/BasicAuth.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/net/Base64.h"
#include "server/routing/StoredPassword.h"
#include "server/routing/httpsrv.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/WaitUntil.h"

namespace {

using namespace std::chrono_literals;
using httptest::Exchange;
using httptest::Response;

constexpr const char* Password = "s3cret pass";

class OkHandler : public IRequestHandler {
public:
    bool HandleRequest(std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& response) override {
        ++asked;
        response->SetStatusCode(200);
        response->Content = "ok";
        return true;
    }
    std::string GetName() override { return "ok"; }
    std::atomic<int> asked{0};
};

// A server with the password (a quick hash) and a short back-off; the stored
// hash text can be changed while it runs.
struct GuardedServer {
    explicit GuardedServer(TPasswordBackoff backoff = {200ms, 800ms}) {
        hashText = *HashPassword(Password, 1000);
        server.RegisterHandler(handler);
        server.SetPasswordCheck(std::make_unique<TBasicAuth>(
            [this] {
                std::lock_guard<std::mutex> guard(lock);
                return hashText;
            },
            backoff));
        server.SetPort("0");
        server.SetActive(true);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return server.ListeningPort() != 0; }));
    }
    Response Get(const std::string& authorization) {
        std::string request = "GET / HTTP/1.1\r\nHost: localhost\r\n";
        if (!authorization.empty()) request += "Authorization: " + authorization + "\r\n";
        return Exchange(server.ListeningPort(), request + "\r\n");
    }
    void SetHashText(std::string text) {
        std::lock_guard<std::mutex> guard(lock);
        hashText = std::move(text);
    }

    std::mutex lock;
    std::string hashText;
    std::shared_ptr<OkHandler> handler = std::make_shared<OkHandler>();
    THttpServer server;  // last: stops before the members it uses go
};

std::string Basic(const std::string& userAndPassword) {
    return "Basic " + EncodeBase64(userAndPassword);
}

TEST(BasicAuth, AnswersToEachKindOfCredentials) {
    // A long first wait would turn each wrong case into a 429 for the next;
    // here every case starts with a server of its own.
    struct Case {
        const char* name;
        std::string authorization;
        int status;
    };
    const Case cases[] = {
        {"none", "", 401},
        {"right, any user", Basic(std::string("anyone:") + Password), 200},
        {"right, no user", Basic(std::string(":") + Password), 200},
        {"scheme in other case", "bAsIc " + EncodeBase64(std::string("u:") + Password), 200},
        {"wrong", Basic("u:wrong"), 401},
        {"empty password", Basic("u:"), 401},
        {"password as the user", Basic(std::string(Password) + ":"), 401},
        {"no colon", Basic(std::string("u") + Password), 401},
        {"not Base64", "Basic !!!!", 401},
        {"scheme only", "Basic", 401},
        {"other scheme", "Bearer " + EncodeBase64(std::string("u:") + Password), 401},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GuardedServer guarded;
        const Response r = guarded.Get(c.authorization);
        EXPECT_EQ(r.status, c.status);
        if (c.status == 401) {
            EXPECT_EQ(r.Header("WWW-Authenticate"), "Basic realm=\"Vireon\", charset=\"UTF-8\"");
            EXPECT_EQ(guarded.handler->asked.load(), 0) << "no handler sees a refused request";
        } else {
            EXPECT_EQ(r.body, "ok");
        }
    }
}

TEST(BasicAuth, WrongPasswordsSlowTheAddressDown) {
    httptest::StdoutCapture log;
    GuardedServer guarded({400ms, 1600ms});
    const std::string right = Basic(std::string("u:") + Password);
    EXPECT_EQ(guarded.Get(Basic("u:guess1")).status, 401);
    // Within the wait nothing is tried, the right password neither.
    const Response early = guarded.Get(right);
    EXPECT_EQ(early.status, 429);
    EXPECT_EQ(early.Header("Retry-After"), "1");
    EXPECT_EQ(guarded.Get(Basic("u:guess2")).status, 429);
    EXPECT_EQ(guarded.Get("").status, 401) << "asking for the password is no try";
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(guarded.Get(Basic("u:guess3")).status, 401);
    // The second wrong one in a row doubles the wait.
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(guarded.Get(right).status, 429);
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(guarded.Get(right).status, 200);
    // A right password ends the row: the next wrong one waits the first time again.
    EXPECT_EQ(guarded.Get(Basic("u:guess4")).status, 401);
    std::this_thread::sleep_for(450ms);
    EXPECT_EQ(guarded.Get(Basic("u:guess5")).status, 401);
    log.Restore();
    const std::string text = log.Text();
    EXPECT_NE(text.find("Refused 127.0.0.1: wrong password (1 in a row"), std::string::npos) << text;
    EXPECT_NE(text.find("Refused 127.0.0.1: wrong password (2 in a row"), std::string::npos) << text;
    for (const std::string& secret : {std::string(Password), EncodeBase64(std::string("u:") + Password),
                                      std::string("guess1"), EncodeBase64("u:guess1"), guarded.hashText})
        EXPECT_EQ(text.find(secret), std::string::npos) << secret << "\n" << text;
}

TEST(BasicAuth, ANewPasswordCountsAtTheNextRequest) {
    GuardedServer guarded;
    const std::string old = Basic(std::string("u:") + Password);
    EXPECT_EQ(guarded.Get(old).status, 200);
    guarded.SetHashText(*HashPassword("new one", 1000));
    EXPECT_EQ(guarded.Get(old).status, 401) << "the old password, once right, is not remembered past a change";
    std::this_thread::sleep_for(250ms);
    EXPECT_EQ(guarded.Get(Basic("u:new one")).status, 200);
    guarded.SetHashText("");
    EXPECT_EQ(guarded.Get("").status, 200) << "without a hash no password is asked";
}

// The form's path: the same password, back-off and outcomes as the header's.
TEST(BasicAuth, CheckGivesTheOutcomeOfAPassword) {
    std::string hashText;
    TBasicAuth auth([&] { return hashText; }, {300ms, 1200ms});
    EXPECT_FALSE(auth.HasPassword());
    EXPECT_EQ(auth.Check("10.0.0.1", Password), TPasswordOutcome::NoPassword);
    hashText = *HashPassword(Password, 1000);
    EXPECT_TRUE(auth.HasPassword());
    EXPECT_EQ(auth.Check("10.0.0.1", "wrong"), TPasswordOutcome::Wrong);
    std::chrono::milliseconds wait{};
    EXPECT_EQ(auth.Check("10.0.0.1", Password, &wait), TPasswordOutcome::Wait);
    EXPECT_GT(wait, 0ms);
    EXPECT_LE(wait, 300ms);
    EXPECT_EQ(auth.Check("10.0.0.2", Password), TPasswordOutcome::Matched) << "another address has no back-off";
    // Once its wait is over, the address's right password is taken.
    std::this_thread::sleep_for(wait + 20ms);
    EXPECT_EQ(auth.Check("10.0.0.1", Password), TPasswordOutcome::Matched);
    EXPECT_EQ(auth.Check("10.0.0.1", "wrong"), TPasswordOutcome::Wrong);
}

// Many addresses guess at once; the user's own sign-in from an address
// without wrong passwords neither queues behind their derivations nor is
// turned away. The back-off is short, so that the guesses keep coming; a
// guesser told to wait waits as long as it is told, as a client would.
TEST(BasicAuth, GuessesFromManyAddressesDoNotDelayTheUser) {
    const std::string hashText = *HashPassword(Password, 150000);  // about 0.1 s a check here
    TBasicAuth auth([&] { return hashText; }, {1ms, 4ms});
    constexpr int Guessers = 100;
    std::mutex stopLock;
    std::condition_variable stopped;
    bool stop = false;
    std::atomic<int> refusedOnce{0};
    std::vector<std::thread> guessers;
    for (int i = 0; i < Guessers; ++i)
        guessers.emplace_back([&, i] {
            const std::string address = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250 + 1);
            bool wrongOnce = false;
            for (;;) {
                std::chrono::milliseconds wait{};
                const TPasswordOutcome outcome = auth.Check(address, "guess " + std::to_string(i), &wait);
                EXPECT_NE(outcome, TPasswordOutcome::Matched);
                if (outcome == TPasswordOutcome::Wrong && !wrongOnce) {
                    wrongOnce = true;
                    ++refusedOnce;
                }
                std::unique_lock<std::mutex> held(stopLock);
                if (stopped.wait_for(held, wait, [&] { return stop; })) return;
            }
        });
    // Every guesser has a wrong password behind it, and they go on guessing.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return refusedOnce.load() == Guessers; }, 120s));
    const auto start = std::chrono::steady_clock::now();
    const TPasswordOutcome outcome = auth.Check("192.168.1.50", Password);
    const auto took = std::chrono::steady_clock::now() - start;
    {
        std::lock_guard<std::mutex> guard(stopLock);
        stop = true;
    }
    stopped.notify_all();
    for (std::thread& guesser : guessers) guesser.join();
    EXPECT_EQ(outcome, TPasswordOutcome::Matched);
    EXPECT_LT(took, 1500ms) << "the user waited behind the guesses";
}

}  // namespace
