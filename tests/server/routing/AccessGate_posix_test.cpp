// The access gate over real sockets: who gets past it, how a device is let in
// and put out, what the owner may do, and that a peer from the network (an
// address in a network namespace of the test's own) is no owner.

#include "server/routing/AccessGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "server/access/FileLinkSignature.h"
#include "server/net/Base64.h"
#include "server/routing/StoredPassword.h"
#include "server/routing/httpsrv.h"
#include "tests/server/net/HttpTestClient.h"
#include "tests/support/FreePort.h"
#include "tests/support/PrivateNetwork.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WaitUntil.h"

namespace {

using httptest::Exchange;
using httptest::Response;

// Starts a real server with an access gate in front of a counting handler and talks to it in raw
// HTTP. GatedServer builds the gate around this key, and the tests mint sign-in codes and sign
// file links with the same key, so they can also produce expired, foreign or altered ones. A
// successful sign-in answers with a device cookie, which Cookie() turns into a request header for
// the calls that follow. The handler answers 200 to whatever reaches it, so its status and its
// count show what the gate let through.
const std::string TestKey(32, 'K');
// Marks a request as a browser opening a page. The gate then redirects to the sign-in page where
// other clients get a bare 401; "Accept: text/html" alone has the same effect.
const std::string Navigate = "Sec-Fetch-Mode: navigate\r\nAccept: text/html\r\n";

// Stands for every handler behind the gate.
class PassedHandler : public IRequestHandler {
public:
    // Answers without looking at the target, so a 401, 403 or 405 in these tests does not come
    // from here.
    bool HandleRequest(std::unique_ptr<THttpRequest>&, std::unique_ptr<THttpRequest>& response) override {
        ++passed;
        response->SetStatusCode(200);
        response->Content = "behind the gate";
        return true;
    }
    std::string GetName() override { return "passed"; }
    // Atomic because the test's thread reads it while the server may be handling requests on
    // threads of its own.
    std::atomic<int> passed{0};
};

struct GatedServer {
    explicit GatedServer(TAccessMode mode = TAccessMode::Paired, std::string passwordHash = {})
        : hash(std::move(passwordHash)) {
        TAccessGateSettings settings;
        settings.Mode = mode;
        settings.Key = TestKey;
        settings.Port = port;
        // The callbacks read this object when they are called. The address is the one
        // OnlyTheOwnerPairsAndManages adds to its private network, so the pairing link made from
        // it can be opened there.
        settings.PhoneUrls = [this] {
            return TServerUrls{"", {"http://198.18.0.7:" + std::to_string(port) + "/"}, {"Wi-Fi"}};
        };
        settings.SharedFolders = [] { return std::vector<std::string>{"/srv/shared"}; };
        server.SetAccessGate(std::make_unique<TAccessGate>(std::move(settings),
                                                           std::make_unique<TDeviceStore>(folder / "devices.txt"),
                                                           std::make_unique<TBasicAuth>([this] { return hash; })));
        server.RegisterHandler(handler);
        server.SetPort(std::to_string(port));
        server.SetActive(true);
        // gtest's ASSERT macros cannot be used in a constructor, so a server that fails to listen
        // is reported with its error and the test goes on.
        EXPECT_TRUE(server.Active()) << server.ListenError();
    }
    Response Send(const std::string& method, const std::string& target, const std::string& headers = {},
                  const std::string& body = {}, const std::string& from = "127.0.0.1") {
        // Host is always localhost here. A request that needs another Host, as the phone's do, has
        // to be put together by the caller.
        std::string request = method + " " + target + " HTTP/1.1\r\nHost: localhost\r\n" + headers;
        // The form headers are sent only with a body, so a POST without one carries no
        // Content-Length.
        if (!body.empty())
            request +=
                "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
                "\r\n";
        return Exchange(port, request + "\r\n" + body, false, from);
    }
    Response Get(const std::string& target, const std::string& headers = {}) { return Send("GET", target, headers); }
    std::string Cookie(const Response& r) const {
        // Only the text before the first ";" is kept, the name=value pair, since the attributes
        // after it are not sent back. Without a Set-Cookie the result is empty and the next
        // request goes out unsigned.
        const std::string set = r.Header("Set-Cookie");
        return set.empty() ? std::string() : "Cookie: " + set.substr(0, set.find(';')) + "\r\n";
    }
    // Lets a device in with a fresh code; the header that carries its cookie.
    std::string SignIn(TSignInPurpose purpose = TSignInPurpose::ThisComputer) {
        // The code is minted here, not asked of the server; sharing the key is enough. It is valid
        // for 600 seconds from now.
        const Response r = Get("/welcome?code=" + *MintSignInCode(TestKey, purpose, 600, UnixNow()));
        EXPECT_EQ(r.status, 303);
        // A refused code also gets a Location, "/signin.html?failed=code", so the target "/" is
        // what proves success.
        EXPECT_EQ(r.Header("Location"), "/");
        return Cookie(r);
    }

    testsupport::TempFolder folder;
    std::string hash;
    // Chosen before the server starts, because the port is also part of the phone link and of the
    // device cookie's name.
    const int port = testsupport::FreePort();
    std::shared_ptr<PassedHandler> handler = std::make_shared<PassedHandler>();
    THttpServer server;  // last: stops before the members it uses go
};

// The same download is refused with 401 as a bare request and with a redirect when the client
// accepts HTML. The last case sends a cookie with the right name for this port but an invented
// value, which must count for nothing.
TEST(AccessGate, NobodyGetsNamesOrBytesBeforeSignIn) {
    GatedServer gated;
    struct Case {
        std::string target, headers;
        int status;
        std::string location;
    } cases[] = {
        {"/find?term=a", "", 401, ""},
        {"/download?file=/etc/hostname", "", 401, ""},
        {"/list?dir=/etc", "", 401, ""},
        {"/zip?dir=/etc", "", 401, ""},
        {"/", Navigate, 303, "/signin.html"},
        {"/download?file=/etc/hostname", "Accept: text/html\r\n", 303, "/signin.html"},
        {"/api/devices", "", 401, ""},
        {"/find?term=a", "Cookie: vireon_device_" + std::to_string(gated.port) + "=" + std::string(64, 'a') + "\r\n",
         401, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target + " " + c.headers);
        const Response r = gated.Get(c.target, c.headers);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.Header("Location"), c.location);
        EXPECT_FALSE(r.Has("WWW-Authenticate")) << "no password is set";
    }
    // Read before the public pages are fetched, so the count covers the refused requests alone.
    EXPECT_EQ(gated.handler->passed, 0);
    // The sign-in page and what draws it are for everyone.
    for (const std::string path : {"/signin.html", "/signin.css", "/signin.js", "/texts.js", "/favicon.ico"})
        EXPECT_EQ(gated.Get(path).status, 200) << path;
}

TEST(AccessGate, ACodeLetsOneDeviceInOnceAndRemovalPutsItOut) {
    GatedServer gated;
    const std::string code = *MintSignInCode(TestKey, TSignInPurpose::ThisComputer, 600, UnixNow());
    // The User-Agent is what the device is named after: /api/me below reports "Chrome on Linux".
    const Response first =
        gated.Get("/welcome?code=" + code, "User-Agent: Mozilla/5.0 (X11; Linux x86_64) Chrome/120\r\n");
    ASSERT_EQ(first.status, 303);
    const std::string setCookie = first.Header("Set-Cookie");
    // HttpOnly keeps page scripts from reading the cookie, and SameSite=Lax keeps it off
    // cross-site POSTs.
    EXPECT_NE(setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(setCookie.find("SameSite=Lax"), std::string::npos);
    EXPECT_NE(setCookie.find("Path=/"), std::string::npos);
    // Without a Domain attribute a browser returns the cookie only to the host that set it, not to
    // its subdomains.
    EXPECT_EQ(setCookie.find("Domain"), std::string::npos);
    const std::string cookie = gated.Cookie(first);
    EXPECT_EQ(gated.Get("/find?term=a", cookie).status, 200);

    // Used, altered, foreign and expired codes let nobody in.
    std::string altered = code;
    // Picks a last character that surely differs: "0" becomes "1" and anything else becomes "0".
    altered.back() = altered.back() == '0' ? '1' : '0';
    // The first entry fails only because the sign-in above has already spent it. All five get the
    // same answer, so the reason for a refusal is not told.
    for (const std::string& bad :
         {code, altered, *MintSignInCode(std::string(32, 'x'), TSignInPurpose::Phone, 600, UnixNow()),
          *MintSignInCode(TestKey, TSignInPurpose::Phone, -1, UnixNow()), std::string()}) {
        const Response r = gated.Get("/welcome?code=" + bad);
        EXPECT_EQ(r.Header("Location"), "/signin.html?failed=code") << bad;
        EXPECT_FALSE(r.Has("Set-Cookie"));
    }

    const Response me = gated.Get("/api/me", cookie);
    EXPECT_NE(me.body.find("\"device\":\"Chrome on Linux\""), std::string::npos) << me.body;
    EXPECT_NE(me.body.find("\"owner\":true"), std::string::npos) << me.body;
    // This second device sends no User-Agent and is therefore listed as "Unknown device", which
    // sets it apart from the first one in the search below.
    const std::string other = gated.SignIn();
    const Response list = gated.Get("/api/devices", cookie);
    ASSERT_EQ(list.status, 200);
    EXPECT_NE(list.body.find("\"folders\":[\"/srv/shared\"]"), std::string::npos) << list.body;
    const std::size_t mark = list.body.find("\"name\":\"Unknown device\"");
    ASSERT_NE(mark, std::string::npos) << list.body;
    // Goes back from the name to the "{" that opens its entry, then forward to the id; 6 is the
    // length of "id":" with its three quotes. This holds as long as an entry has no nested object
    // before its name.
    const std::size_t idAt = list.body.find("\"id\":\"", list.body.rfind('{', mark)) + 6;
    const std::string otherId = list.body.substr(idAt, list.body.find('"', idAt) - idAt);

    // Comes before the real removal: the POST that follows finds the device only if this GET has
    // changed nothing.
    EXPECT_EQ(gated.Get("/api/devices/remove?id=" + otherId, cookie).status, 405) << "a change needs POST";
    EXPECT_EQ(gated.Send("POST", "/api/devices/remove", cookie, "id=" + otherId).status, 200);
    EXPECT_EQ(gated.Get("/find?term=a", other).status, 401) << "removed: out at its next request";
    // The id is gone after the first removal, so repeating it gives 404 and not a second success.
    EXPECT_EQ(gated.Send("POST", "/api/devices/remove", cookie, "id=" + otherId).status, 404);
    EXPECT_EQ(gated.Get("/find?term=a", cookie).status, 200);
}

TEST(AccessGate, PasswordSignsInOnThePageAndForScripts) {
    // The 1000 keeps the hash cheap, so each password check in the test is quick.
    GatedServer gated(TAccessMode::Paired, *HashPassword("pass word", 1000));
    const Response wrong = gated.Send("POST", "/signin", "", "password=nope");
    EXPECT_EQ(wrong.Header("Location"), "/signin.html?failed=password");
    EXPECT_FALSE(wrong.Has("Set-Cookie"));
    // Right after a wrong one the address waits, and then the password is taken.
    const Response soon = gated.Send("POST", "/signin", "", "password=pass+word");
    // rfind with position 0 tests for a prefix; the rest of the Location is left open.
    EXPECT_EQ(soon.Header("Location").rfind("/signin.html?failed=wait", 0), 0u) << soon.Header("Location");
    // Repeats the right password until the wait is over; a try made during the wait does not count
    // as a wrong one. In a form "+" is a space, so "pass+word" is the password hashed above.
    ASSERT_TRUE(testsupport::WaitUntil(
        [&] { return gated.Send("POST", "/signin", "", "password=pass+word").Header("Location") == "/"; }));
    // Scripts: Basic credentials on each request, and a challenge for them only.
    const std::string basic = "Authorization: Basic " + EncodeBase64("u:pass word") + "\r\n";
    // The handler is reached without any cookie: the credentials count for this one request.
    EXPECT_EQ(gated.Get("/find?term=a", basic).status, 200);
    EXPECT_EQ(gated.Get("/find?term=a").Header("WWW-Authenticate").rfind("Basic", 0), 0u);
    // A request with browser fetch headers gets its 401 without a challenge, which would make a
    // browser open its own password box.
    EXPECT_FALSE(gated.Get("/find?term=a", "Sec-Fetch-Mode: cors\r\n").Has("WWW-Authenticate"));

    GatedServer noPassword;
    // With no hash set the answer names that reason, not a wrong password.
    EXPECT_EQ(noPassword.Send("POST", "/signin", "", "password=x").Header("Location"),
              "/signin.html?failed=nopassword");
}

TEST(AccessGate, ASignedLinkFetchesItsOneFile) {
    GatedServer gated;
    const std::string path = "/srv/shared/a b.txt";
    // The result begins with "&exp=" and goes on with "&sig=", so it can be appended directly to a
    // query. The plain path is signed, which is why both "+" and "%20" in the link below match it.
    const std::string signature = FileLinkSignatureQuery(TestKey, path, UnixNow());
    EXPECT_EQ(gated.Get("/download?file=/srv/shared/a+b.txt" + signature).status, 200);
    EXPECT_EQ(gated.Get("/download?file=/srv/shared/a%20b.txt" + signature).status, 200);
    // Only the path differs from the signed one, so the signature is bound to a single file.
    EXPECT_EQ(gated.Get("/download?file=/srv/shared/c.txt" + signature).status, 401);
    EXPECT_EQ(gated.Get("/find?file=/srv/shared/a+b.txt" + signature).status, 401) << "a link opens no other path";
    EXPECT_EQ(gated.Get("/zip?file=/srv/shared/a+b.txt" + signature).status, 401);
    EXPECT_EQ(gated.Get("/list?dir=/srv/shared" + signature).status, 401);
    // Pairs a later expiry with the old signature. The refusal shows that the expiry is covered by
    // the signature and cannot be pushed back.
    const std::string later = "&exp=" + std::to_string(UnixNow() + 999999) + signature.substr(signature.find("&sig"));
    EXPECT_EQ(gated.Get("/download?file=/srv/shared/a+b.txt" + later).status, 401);
    EXPECT_FALSE(FileLinkSignatureValid(TestKey, path, std::to_string(UnixNow() - 1),
                                        signature.substr(signature.find("sig=") + 4), UnixNow()));
    // Just the two good downloads arrived, and they did so without a sign-in.
    EXPECT_EQ(gated.handler->passed, 2);
}

TEST(AccessGate, ModesPasswordAndOpen) {
    const std::string hash = *HashPassword("pw", 1000);
    GatedServer password(TAccessMode::Password, hash);
    // Fresh and made with the right key, so only the Password mode can be the reason for its
    // refusal.
    const std::string code = *MintSignInCode(TestKey, TSignInPurpose::ThisComputer, 600, UnixNow());
    EXPECT_EQ(password.Get("/welcome?code=" + code).Header("Location"), "/signin.html?failed=code");
    EXPECT_EQ(password.Send("POST", "/signin", "", "password=pw").Header("Location"), "/");

    // No hash is given here; Open lets everyone in only as long as no password is set.
    GatedServer open(TAccessMode::Open);
    EXPECT_EQ(open.Get("/find?term=a").status, 200);
    GatedServer openWithPassword(TAccessMode::Open, hash);
    EXPECT_EQ(openWithPassword.Get("/find?term=a").status, 401) << "a set password still guards";

    // An empty setting means Paired, while an unknown word gives no value at all and is not taken
    // as some default.
    EXPECT_EQ(ParseAccessMode(""), TAccessMode::Paired);
    EXPECT_EQ(ParseAccessMode("Open"), TAccessMode::Open);
    EXPECT_FALSE(ParseAccessMode("public"));
}

// The owner is a device let in that asks from this computer; a phone let in
// searches, but neither lists nor removes devices nor pairs others.
TEST(AccessGate, OnlyTheOwnerPairsAndManages) {
    // Not every system lets a test have a network of its own. Without one there is no second
    // address to ask from, so the test is skipped, not failed.
    testsupport::PrivateNetwork network;
    if (!network.WhyNotPrivate().empty()) GTEST_SKIP() << network.WhyNotPrivate();
    ASSERT_TRUE(network.AddAddress("198.18.0.7"));
    GatedServer gated;
    const std::string owner = gated.SignIn();
    // The owner's POST creates the phone's link: the address from PhoneUrls with a sign-in code
    // attached.
    const Response pairing = gated.Send("POST", "/phone", owner);
    ASSERT_EQ(pairing.status, 200) << pairing.body;
    const std::string prefix = "http://198.18.0.7:" + std::to_string(gated.port) + "/welcome?code=";
    const std::size_t at = pairing.body.find(prefix);
    ASSERT_NE(at, std::string::npos) << pairing.body;
    // The link is cut out of the answer's text, up to the quote that closes it.
    const std::string url = pairing.body.substr(at, pairing.body.find('"', at) - at);
    // Even the owner gets 405 for a GET, since making a link is a change.
    EXPECT_EQ(gated.Get("/phone", owner).status, 405);

    const std::string phoneHeaders = "Host: 198.18.0.7\r\n";
    // Opens the link as the phone would, from the network address. The code alone lets it in,
    // without the owner's cookie.
    const Response letIn =
        Exchange(gated.port, "GET " + url.substr(url.find("/welcome")) + " HTTP/1.1\r\n" + phoneHeaders + "\r\n", false,
                 "198.18.0.7");
    ASSERT_EQ(letIn.status, 303);
    const std::string phone = gated.Cookie(letIn);
    // Does not use Send, which would add a second Host header. The zero Content-Length lets the
    // same helper serve a POST without a body.
    auto fromPhone = [&](const std::string& method, const std::string& target) {
        return Exchange(gated.port,
                        method + " " + target + " HTTP/1.1\r\n" + phoneHeaders + phone + "Content-Length: 0\r\n\r\n",
                        false, "198.18.0.7");
    };
    EXPECT_EQ(fromPhone("GET", "/find?term=a").status, 200);
    EXPECT_NE(fromPhone("GET", "/api/me").body.find("\"owner\":false"), std::string::npos);
    // 403 and not 401: the phone is signed in, as its search has just shown, but it is not the
    // owner.
    EXPECT_EQ(fromPhone("GET", "/api/devices").status, 403);
    EXPECT_EQ(fromPhone("POST", "/phone").status, 403);
    const Response list = gated.Get("/api/devices", owner);
    // The list shows the address the phone connected from.
    EXPECT_NE(list.body.find("\"address\":\"198.18.0.7\""), std::string::npos) << list.body;
}

}  // namespace
