/*
 * Decides for each HTTP request whether it goes on to the server's handlers or is answered right
 * here. Admit is the entry point: it answers sign-in requests first, then identifies the visitor,
 * turns strangers away from everything but the public paths, and last answers the owner's
 * requests. False from Admit means the response is already filled in; true leaves it to a handler.
 * A successful sign-in stores a device and sets a cookie, by which Identify recognizes the
 * browser's later requests.
 */
#include "server/routing/AccessGate.h"

#include <exception>

#include <nlohmann/json.hpp>

#include "platform/AsciiText.h"
#include "server/access/DeviceName.h"
#include "server/access/FileLinkSignature.h"
#include "server/net/SynSrv.h"
#include "server/net/ZevUzizUra.h"
#include "server/net/udebug.h"
#include "server/routing/ServerUrls.h"

namespace {

constexpr char SignInPage[] = "/signin.html";
// Reachable before sign-in: the sign-in page and what it is drawn with (its
// words come from texts.js).
constexpr std::string_view PublicPaths[] = {SignInPage, "/signin.css", "/signin.js", "/texts.js", "/favicon.ico"};
// About 400 days, the longest a browser keeps a cookie.
constexpr std::int64_t CookieSeconds = 400LL * 24 * 3600;

// The match is exact, so "/signin.html" passes and "/signin.html/" does not. A new file that the
// sign-in page loads must be added to the list, or strangers are refused it.
bool IsPublic(std::string_view path) {
    for (std::string_view open : PublicPaths)
        if (path == open) return true;
    return false;
}

bool IsPost(const THttpRequest& request) {
    return request.Method == "POST";
}

// A browser that loads a page, as opposed to a script's request or a page's
// own fetch: it is sent to the sign-in page instead of getting 401.
bool IsNavigation(const THttpRequest& request) {
    const std::string mode = request.Headers.GetHeader("Sec-Fetch-Mode");
    // Where the header is present it decides alone: a fetch with mode "cors" gets a 401 even if it
    // accepts text/html. The Accept test is only for clients that don't send the header.
    if (!mode.empty()) return platform::SameAsciiText(mode, "navigate");
    return request.Headers.GetHeader("Accept").find("text/html") != std::string::npos;
}

// Browsers send Sec-Fetch-Mode; a 401 with a Basic challenge would make them
// show their bare password dialog instead of the sign-in page.
bool IsBrowser(const THttpRequest& request) {
    return request.Headers.IndexOfHeader("Sec-Fetch-Mode") >= 0;
}

// A 303 makes the browser fetch the target with GET, so a posted password is not sent on to it.
// With no-store the redirect is not reused after the visitor's standing has changed.
void SeeOther(THttpRequest& response, const std::string& location) {
    response.SetStatusCode(303);
    response.SetLocation(location);
    response.Headers.SetHeader("Cache-Control", "no-store");
}

void AnswerJson(THttpRequest& response, int status, const nlohmann::json& body) {
    response.SetStatusCode(status);
    // The replace handler swaps invalid UTF-8 for a replacement character, where the default would
    // throw. Names taken from a client's User-Agent get into these bodies.
    response.Content = body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    response.SetContentType("application/json");
    response.Headers.SetHeader("Cache-Control", "no-store");
}

void AnswerText(THttpRequest& response, int status, const std::string& text) {
    response.SetStatusCode(status);
    response.Content = text + "\n";
    response.SetContentType("text/plain; charset=utf-8");
}

// An output that cannot be written does not change the answer.
void Log(const std::string& line) {
    try {
        LogLine(line);
    } catch (const std::exception&) {}
}

// The first cookie of that name wins. A missing cookie and an empty one look the same to the
// caller.
std::string CookieValue(const THttpRequest& request, const std::string& name) {
    for (int i = 0; i < request.Cookies.Count(); ++i)
        if (request.Cookies[i].Name == name) return request.Cookies[i].Value;
    return {};
}

std::string Param(const THttpRequest& request, std::string_view name) {
    return DecodeQueryValue(request.ParamValue(name));
}

std::string VisitorText(const TVisitor& visitor) {
    switch (visitor.Kind) {
    case TVisitor::Kind::Nobody: return "not signed in";
    case TVisitor::Kind::Device: return "device \"" + visitor.Name + "\"";
    case TVisitor::Kind::Password: return "password (" + visitor.Name + ")";
    case TVisitor::Kind::FileLink: return "signed file link";
    case TVisitor::Kind::Open: return "open access";
    }
    // Reached only by a value outside the enumeration; a new kind needs its own case above, or it
    // is logged as empty text.
    return {};
}

}  // namespace

// Empty text selects Paired. An unknown word gives nullopt, so the caller can tell a bad setting
// from one left out.
std::optional<TAccessMode> ParseAccessMode(std::string_view text) {
    if (text.empty() || platform::SameAsciiText(text, "paired")) return TAccessMode::Paired;
    if (platform::SameAsciiText(text, "password")) return TAccessMode::Password;
    if (platform::SameAsciiText(text, "open")) return TAccessMode::Open;
    return std::nullopt;
}

std::string AccessModeName(TAccessMode mode) {
    switch (mode) {
    case TAccessMode::Paired: return "paired";
    case TAccessMode::Password: return "password";
    case TAccessMode::Open: return "open";
    }
    return {};
}

// The log, the password check and the loopback test behind ownership all take the address from
// here, so a change here also changes who counts as the owner.
std::string PeerAddressOf(const THttpRequest& request) {
    return request.PeerAddress;
}

// Both pointers are used without a null check in every mode, so both objects must exist even when
// no password is set; HasPassword tells that case.
TAccessGate::TAccessGate(TAccessGateSettings settings, std::unique_ptr<TDeviceStore> devices,
                         std::unique_ptr<TBasicAuth> password)
    : settings_(std::move(settings)), devices_(std::move(devices)), password_(std::move(password)) {}

// Codes are given out in paired mode only, the one mode in which AnswerCode takes them. Both sides
// must use the same settings_.Key.
std::optional<std::string> TAccessGate::MintCode(TSignInPurpose purpose, std::int64_t lifetimeSeconds) const {
    if (settings_.Mode != TAccessMode::Paired) return std::nullopt;
    return MintSignInCode(settings_.Key, purpose, lifetimeSeconds, UnixNow());
}

// Browsers share cookies between the ports of a host, so the port in the name keeps two servers on
// one computer from overwriting each other's cookie. Port 8080 gives "vireon_device_8080"; after a
// change of port, devices have to sign in again.
std::string TAccessGate::CookieName() const {
    return "vireon_device_" + std::to_string(settings_.Port);
}

bool TAccessGate::Admit(const THttpRequest& request, THttpRequest& response) {
    const std::string_view path = TargetPath(request.URL);
    // Comes before Identify, so that a visitor with stale or wrong credentials can still sign in.
    if (AnswerSignIn(path, request, response)) return false;
    bool refused = false;
    const TVisitor visitor = Identify(request, response, refused);
    Log("Peer " + PeerAddressOf(request) + ": " + VisitorText(visitor));
    // Refuse is not called here: the response stays as the password check in Identify left it.
    if (refused) return false;
    if (visitor.Kind == TVisitor::Kind::Nobody) {
        if (IsPublic(path)) return true;
        Refuse(request, response);
        return false;
    }
    if (AnswerOwnerRequest(path, request, visitor, response)) return false;
    // What a device let in sees is asked for again each time (a 304 when it
    // has not changed), so a device put out is not shown pages from its cache.
    // A handler may still say more.
    response.Headers.SetHeader("Cache-Control", "no-cache");
    return true;
}

// The sign-in requests, answered whoever asks.
bool TAccessGate::AnswerSignIn(std::string_view path, const THttpRequest& request, THttpRequest& response) {
    if (path == "/welcome") {
        AnswerCode(request, response);
        return true;
    }
    // Only a POST is taken; a GET of "/signin" goes on through Identify like any other path.
    if (path == "/signin" && IsPost(request)) {
        AnswerPassword(request, response);
        return true;
    }
    return false;
}

void TAccessGate::AnswerCode(const THttpRequest& request, THttpRequest& response) {
    // Read once, so that the code's expiry and the record of its use are judged by the same
    // moment.
    const std::int64_t now = UnixNow();
    const std::string peer = PeerAddressOf(request);
    if (settings_.Mode == TAccessMode::Open) return SeeOther(response, "/");
    const std::optional<TSignInCode> code = ReadSignInCode(settings_.Key, Param(request, "code"), now);
    // UseCode must stay last: it spends the code, and the tests before it make sure that the mode
    // is right and that there is a code to dereference.
    if (settings_.Mode != TAccessMode::Paired || !code || !devices_->UseCode(code->Nonce, code->Expiry, now)) {
        Log("Refused a sign-in code from " + peer + ": used, expired, altered or not taken here");
        return SeeOther(response, std::string(SignInPage) + "?failed=code");
    }
    LetIn(request, response, code->Purpose == TSignInPurpose::Phone ? "pairing code" : "sign-in link");
}

void TAccessGate::AnswerPassword(const THttpRequest& request, THttpRequest& response) {
    const std::string peer = PeerAddressOf(request);
    std::chrono::milliseconds wait{};
    switch (password_->Check(peer, Param(request, "password"), &wait)) {
    case TPasswordOutcome::Matched: return LetIn(request, response, "password");
    case TPasswordOutcome::Wrong:
        Log("Refused a sign-in from " + peer + ": wrong password");
        return SeeOther(response, std::string(SignInPage) + "?failed=password");
    case TPasswordOutcome::Wait:
        // Rounds up to whole seconds, so nobody is told to come back too early: 1 ms and 1000 ms
        // both give 1, 1001 ms gives 2.
        return SeeOther(
            response, std::string(SignInPage) + "?failed=wait&seconds=" + std::to_string((wait.count() + 999) / 1000));
    case TPasswordOutcome::NoPassword: return SeeOther(response, std::string(SignInPage) + "?failed=nopassword");
    }
}

// A new device with its cookie, sent on to the page.
void TAccessGate::LetIn(const THttpRequest& request, THttpRequest& response, const std::string& how) {
    const std::string name = DeviceNameFromUserAgent(request.UserAgent());
    const std::string peer = PeerAddressOf(request);
    const std::optional<std::string> token = devices_->Admit(name, peer, UnixNow());
    // Without a stored device there is no token, so no cookie is set and the visitor stays signed
    // out.
    if (!token) {
        Log("Cannot let in " + peer + ": " + devices_->Path() + " cannot be written");
        return AnswerText(response, 500, "The server cannot write its device file; nobody new can be let in.");
    }
    Log("Let in " + peer + " (" + name + ") by " + how);
    THttpCookie& cookie = response.Cookies.Add();
    cookie.Name = CookieName();
    cookie.Value = *token;
    cookie.Path = "/";
    cookie.MaxAge = std::to_string(CookieSeconds);
    cookie.HttpOnly = true;
    // Lax keeps the cookie out of POSTs from other sites, while a link followed from elsewhere
    // still arrives signed in.
    cookie.SameSite = "Lax";
    cookie.HostOnly = true;
    // Moving on to "/" also takes a sign-in code out of the address bar.
    SeeOther(response, "/");
}

// The first proof that applies settles the visitor. `refused` is written only in the credentials
// branch, so the caller must set it to false beforehand.
TVisitor TAccessGate::Identify(const THttpRequest& request, THttpRequest& response, bool& refused) {
    TVisitor visitor;
    const std::string peer = PeerAddressOf(request);
    visitor.FromThisComputer = IsLoopbackAddress(peer);
    const std::string token = CookieValue(request, CookieName());
    if (!token.empty()) {
        // An unknown token is no refusal: a device that was removed can still get in by one of the
        // proofs below.
        if (auto device = devices_->Recognize(token, peer, UnixNow())) {
            visitor.Kind = TVisitor::Kind::Device;
            visitor.DeviceId = device->Id;
            visitor.Name = device->Name;
            return visitor;
        }
    }
    const TBasicCredentials credentials = BasicCredentialsOf(request);
    // With no password set, credentials are ignored and the remaining proofs are tried.
    if (credentials.Kind != TBasicCredentials::Kind::None && password_->HasPassword()) {
        // Wrong credentials are refused as such, not passed on as nobody.
        refused = !password_->Admit(request, response, peer);
        if (!refused) visitor.Kind = TVisitor::Kind::Password;
        visitor.Name = DeviceNameFromUserAgent(request.UserAgent());
        return visitor;
    }
    // The path test confines a signed link to downloads; the same signature opens no other path.
    if (TargetPath(request.URL) == "/download" &&
        FileLinkSignatureValid(settings_.Key, Param(request, "file"), request.ParamValue("exp"),
                               request.ParamValue("sig"), UnixNow())) {
        visitor.Kind = TVisitor::Kind::FileLink;
        return visitor;
    }
    // A set password guards an open server as it always did.
    if (settings_.Mode == TAccessMode::Open && !password_->HasPassword()) visitor.Kind = TVisitor::Kind::Open;
    return visitor;
}

void TAccessGate::Refuse(const THttpRequest& request, THttpRequest& response) const {
    if (IsNavigation(request)) return SeeOther(response, SignInPage);
    AnswerText(response, 401, "Sign in first: open this server's address in a browser.");
    // The challenge goes out only when a password is set, since Identify would otherwise ignore
    // the credentials it asks for.
    if (!IsBrowser(request) && password_->HasPassword())
        response.SetWWWAuthenticate("Basic realm=\"Vireon\", charset=\"UTF-8\"");
    response.Headers.SetHeader("Cache-Control", "no-store");
}

bool TAccessGate::AnswerOwnerRequest(std::string_view path, const THttpRequest& request, const TVisitor& visitor,
                                     THttpRequest& response) {
    // Ownership follows from the connection, not from the kind of sign-in: a password visitor on
    // this computer is an owner, a paired phone is not. A file link stands for one file, so it
    // never makes an owner.
    const bool owner = visitor.FromThisComputer && visitor.Kind != TVisitor::Kind::FileLink;
    if (path == "/api/me") {
        AnswerJson(response, 200,
                   {{"device", visitor.Name},
                    {"owner", owner},
                    {"access", AccessModeName(settings_.Mode)},
                    {"password", password_->HasPassword()}});
        return true;
    }
    const bool ownerPath = path == "/api/devices" || path == "/api/devices/remove" || path == "/phone";
    // False lets Admit pass the request on to a handler; past this line every branch fills in the
    // response.
    if (!ownerPath) return false;
    // Ownership is tested before the method, so others get 403 whatever they send, and only an
    // owner sees the 405.
    if (!owner) {
        AnswerJson(response, 403, {{"error", "only the owner, on the computer itself, may do this"}});
    } else if (path == "/api/devices") {
        AnswerDeviceList(visitor, response);
    } else if (!IsPost(request)) {
        AnswerJson(response, 405, {{"error", "use POST"}});
        response.Headers.SetHeader("Allow", "POST");
    } else if (path == "/api/devices/remove") {
        AnswerRemoval(Param(request, "id"), response);
    } else {
        AnswerPhonePairing(response);
    }
    return true;
}

void TAccessGate::AnswerDeviceList(const TVisitor& visitor, THttpRequest& response) const {
    nlohmann::json list = nlohmann::json::array();
    for (const TDevice& d : devices_->Devices())
        list.push_back({{"id", d.Id},
                        {"name", d.Name},
                        {"added", d.Added},
                        {"lastseen", d.LastSeen},
                        {"address", d.Address},
                        {"current", d.Id == visitor.DeviceId}});
    // The callback is optional; without it the list of folders is empty.
    const std::vector<std::string> folders =
        settings_.SharedFolders ? settings_.SharedFolders() : std::vector<std::string>();
    AnswerJson(response, 200,
               {{"devices", list},
                {"folders", folders},
                {"password", password_->HasPassword()},
                {"access", AccessModeName(settings_.Mode)}});
}

// When the store removes nothing, the answer is 404 with "removed" false, and no line is logged.
void TAccessGate::AnswerRemoval(const std::string& id, THttpRequest& response) {
    const bool removed = devices_->Remove(id);
    if (removed) Log("Removed device " + id + " at the owner's request");
    AnswerJson(response, removed ? 200 : 404, {{"removed", removed}});
}

void TAccessGate::AnswerPhonePairing(THttpRequest& response) {
    // One code serves all the addresses below, so the phone may use whichever it can reach, and
    // the first use spends it for the others too.
    const std::optional<std::string> code = MintCode(TSignInPurpose::Phone, SignInCodeLifetime);
    if (!code) {
        AnswerJson(response, 409, {{"error", "pairing is off: [server] access=" + AccessModeName(settings_.Mode)}});
        return;
    }
    nlohmann::json urls = nlohmann::json::array();
    nlohmann::json labels = nlohmann::json::array();
    const TServerUrls phoneUrls = settings_.PhoneUrls ? settings_.PhoneUrls() : TServerUrls();
    for (std::size_t i = 0; i < phoneUrls.Network.size(); ++i) {
        // "welcome" is appended directly, so each network address must end in a slash.
        urls.push_back(phoneUrls.Network[i] + "welcome?code=" + *code);
        // Both arrays keep the same length, so the page can pair them by index: with three
        // addresses and two labels, the third label is empty.
        labels.push_back(i < phoneUrls.NetworkLabels.size() ? phoneUrls.NetworkLabels[i] : std::string());
    }
    // "expires" is a lifetime in seconds from now, not a point in time.
    AnswerJson(response, 200, {{"urls", urls}, {"labels", labels}, {"expires", SignInCodeLifetime}});
}
