#include "server/routing/BasicAuth.h"

#include <algorithm>
#include <exception>

#include "common/Sha256.h"
#include "platform/AsciiText.h"
#include "platform/PasswordHash.h"
#include "server/net/Base64.h"
#include "server/net/udebug.h"
#include "server/routing/StoredPassword.h"

namespace {

constexpr const char* Challenge = "Basic realm=\"Vireon\", charset=\"UTF-8\"";
// Records of addresses kept before the old ones are dropped.
constexpr std::size_t MaxPeers = 1024;
// The length of the key of the digest of the last good password, and of the digest.
constexpr std::size_t DigestBytes = 32;

long long WholeSecondsUp(std::chrono::steady_clock::duration wait) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    return std::max<long long>(1, (ms + 999) / 1000);
}

void AskForPassword(THttpRequest& response) {
    response.SetStatusCode(401);
    response.SetWWWAuthenticate(Challenge);
    response.Content = "This server needs a password.\n";
    response.SetContentType("text/plain; charset=utf-8");
}

void RefuseForNow(THttpRequest& response, std::chrono::steady_clock::duration wait) {
    response.SetStatusCode(429);
    response.Headers.SetHeader("Retry-After", std::to_string(WholeSecondsUp(wait)));
    response.Content = "Too many wrong passwords; try again later.\n";
    response.SetContentType("text/plain; charset=utf-8");
}

// A keyed digest of a password: one HMAC-SHA256, fast enough for every
// request, and without the key it tells nothing of the password. Empty
// without a key.
std::string Digest(const std::string& key, const std::string& password) {
    if (key.empty()) return {};
    return HmacSha256(key, password);
}

// Logs the refusal; an output that cannot be written does not open the door.
void LogRefusal(const std::string& line) {
    try {
        LogLine(line);
    } catch (const std::exception&) {}
}

}  // namespace

TBasicCredentials BasicCredentialsOf(const THttpRequest& request) {
    TBasicCredentials credentials;
    const std::string value = request.Authorization();
    if (value.empty()) return credentials;
    credentials.Kind = TBasicCredentials::Kind::Malformed;
    const std::size_t space = value.find(' ');
    if (space == std::string::npos || !platform::SameAsciiText(value.substr(0, space), "Basic")) return credentials;
    std::string_view token(value);
    token.remove_prefix(space);
    while (!token.empty() && token.front() == ' ') token.remove_prefix(1);
    while (!token.empty() && token.back() == ' ') token.remove_suffix(1);
    const auto decoded = DecodeBase64(token);
    const std::size_t colon = decoded ? decoded->find(':') : std::string::npos;
    if (colon == std::string::npos) return credentials;
    credentials.Kind = TBasicCredentials::Kind::Given;
    credentials.Password = decoded->substr(colon + 1);
    return credentials;
}

TBasicAuth::TBasicAuth(HashText storedHash, Backoff backoff) : storedHash_(std::move(storedHash)), backoff_(backoff) {}

bool TBasicAuth::Admit(const THttpRequest& request, THttpRequest& response, const std::string& peerAddress) {
    if (!HasPassword()) return true;
    const TBasicCredentials credentials = BasicCredentialsOf(request);
    // A browser asks without credentials first; that is no wrong password.
    if (credentials.Kind == TBasicCredentials::Kind::None) {
        AskForPassword(response);
        return false;
    }
    const bool given = credentials.Kind == TBasicCredentials::Kind::Given;
    Clock::duration wait{};
    switch (Try(peerAddress, given ? &credentials.Password : nullptr, wait)) {
    case TPasswordOutcome::Matched:
    case TPasswordOutcome::NoPassword: return true;
    case TPasswordOutcome::Wrong: AskForPassword(response); return false;
    case TPasswordOutcome::Wait: RefuseForNow(response, wait); return false;
    }
    return false;
}

TPasswordOutcome TBasicAuth::Check(const std::string& peerAddress, const std::string& password,
                                   std::chrono::milliseconds* wait) {
    Clock::duration until{};
    const TPasswordOutcome outcome = Try(peerAddress, &password, until);
    if (wait) *wait = std::chrono::ceil<std::chrono::milliseconds>(until);
    return outcome;
}

bool TBasicAuth::HasPassword() const {
    return !CurrentHash().empty();
}

std::string TBasicAuth::CurrentHash() const {
    return storedHash_ ? storedHash_() : std::string();
}

TPasswordOutcome TBasicAuth::Try(const std::string& address, const std::string* password, Clock::duration& wait) {
    const std::string hashText = CurrentHash();
    if (hashText.empty()) return TPasswordOutcome::NoPassword;
    if (password && KnownGood(hashText, *password)) return TPasswordOutcome::Matched;
    switch (ClaimTry(address, password != nullptr, wait)) {
    case Claim::Go: break;
    case Claim::TooSoon:
        LogRefusal("Refused " + address + ": too many wrong passwords, next try in " +
                   std::to_string(WholeSecondsUp(wait)) + " s");
        [[fallthrough]];
    case Claim::Busy: return TPasswordOutcome::Wait;
    }
    // The claim ends also when the check throws, so no turn stays taken.
    const TryEnd end(*this, address, password != nullptr);
    const bool matched = password && Verify(hashText, *password);
    RecordOutcome(address, matched, hashText, password ? *password : std::string());
    return matched ? TPasswordOutcome::Matched : TPasswordOutcome::Wrong;
}

TBasicAuth::Claim TBasicAuth::ClaimTry(const std::string& address, bool derive, Clock::duration& wait) {
    const Clock::time_point now = Clock::now();
    std::unique_lock<std::mutex> held(lock_);
    ForgetOldPeers(now);
    // The reference stays valid while the lock is given up to wait: records
    // are dropped only when no derivation of theirs runs.
    Peer& peer = peers_[address];
    if (now < peer.until) {
        wait = peer.until - now;
        return Claim::TooSoon;
    }
    // One derivation per address at a time: parallel guesses wait their turn.
    wait = std::chrono::seconds(1);
    if (peer.verifying) return Claim::Busy;
    peer.verifying = true;
    // Its wrong passwords count until a right one or until its record is
    // dropped as old.
    if (derive && !TakeTurn(held, peer.failures > 0)) {
        peer.verifying = false;
        return Claim::Busy;
    }
    return Claim::Go;
}

// The server's one derivation. Called with the lock held; may give it up
// while waiting.
bool TBasicAuth::TakeTurn(std::unique_lock<std::mutex>& held, bool failedRecently) {
    if (failedRecently) {
        if (deriving_ || turnsWaiting_ > 0) return false;
        deriving_ = true;
        return true;
    }
    ++turnsWaiting_;
    const bool free = turnFree_.wait_for(held, backoff_.TurnWait, [this] { return !deriving_; });
    --turnsWaiting_;
    if (free) deriving_ = true;
    return free;
}

bool TBasicAuth::Verify(const std::string& hashText, const std::string& password) {
    const auto stored = ParseStoredPassword(hashText);
    if (!stored) {
        LogRefusal("[server] passwordhash is no password hash; set it again with vireon -setpassword");
        return false;
    }
    return PasswordMatches(password, *stored);
}

void TBasicAuth::EndTry(const std::string& address, bool derived) {
    std::lock_guard<std::mutex> guard(lock_);
    if (derived) {
        deriving_ = false;
        turnFree_.notify_one();
    }
    const auto peer = peers_.find(address);
    if (peer != peers_.end()) peer->second.verifying = false;
}

void TBasicAuth::RecordOutcome(const std::string& address, bool matched, const std::string& hashText,
                               const std::string& password) {
    int failures = 0;
    Clock::duration delay{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        Peer& peer = peers_[address];
        if (matched) {
            peers_.erase(address);
            if (digestKey_.empty()) digestKey_ = platform::CryptoRandomBytes(DigestBytes).value_or(std::string());
            goodDigest_ = Digest(digestKey_, password);
            goodHashText_ = goodDigest_.empty() ? std::string() : hashText;
            return;
        }
        failures = ++peer.failures;
        delay = DelayAfter(failures);
        peer.until = Clock::now() + delay;
    }
    LogRefusal("Refused " + address + ": wrong password (" + std::to_string(failures) + " in a row; next try in " +
               std::to_string(WholeSecondsUp(delay)) + " s)");
}

bool TBasicAuth::KnownGood(const std::string& hashText, const std::string& password) {
    std::string key, good;
    {
        std::lock_guard<std::mutex> guard(lock_);
        if (goodHashText_.empty() || goodHashText_ != hashText) return false;
        key = digestKey_;
        good = goodDigest_;
    }
    const std::string digest = Digest(key, password);
    return !digest.empty() && ConstantTimeEqual(digest, good);
}

TBasicAuth::Clock::duration TBasicAuth::DelayAfter(int failures) const {
    const int doublings = std::min(failures - 1, 20);
    return std::min<Clock::duration>(backoff_.First * (1LL << doublings), backoff_.Max);
}

void TBasicAuth::ForgetOldPeers(Clock::time_point now) {
    if (peers_.size() < MaxPeers) return;
    // An address whose wait has long passed starts afresh when it comes back.
    std::erase_if(
        peers_, [&](const auto& entry) { return !entry.second.verifying && entry.second.until + backoff_.Max < now; });
}
