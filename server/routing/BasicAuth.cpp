#include "server/routing/BasicAuth.h"

#include <algorithm>
#include <exception>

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

// A keyed digest of a password: one round of PBKDF2-HMAC-SHA256 is one
// HMAC-SHA256, fast enough for every request, and without the key it tells
// nothing of the password. Empty without a key or when the system cannot
// make it.
std::string Digest(const std::string& key, const std::string& password) {
    if (key.empty()) return {};
    return platform::Pbkdf2HmacSha256(password, key, 1, DigestBytes).value_or(std::string());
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
    const std::string hashText = storedHash_ ? storedHash_() : std::string();
    if (hashText.empty()) return true;
    const TBasicCredentials credentials = BasicCredentialsOf(request);
    // A browser asks without credentials first; that is no wrong password.
    if (credentials.Kind == TBasicCredentials::Kind::None) {
        AskForPassword(response);
        return false;
    }
    if (credentials.Kind == TBasicCredentials::Kind::Given && KnownGood(hashText, credentials.Password)) return true;
    Clock::duration wait{};
    switch (ClaimTry(peerAddress, wait)) {
    case Claim::Go: break;
    case Claim::TooSoon:
        LogRefusal("Refused " + peerAddress + ": too many wrong passwords, next try in " +
                   std::to_string(WholeSecondsUp(wait)) + " s (429)");
        [[fallthrough]];
    case Claim::Busy: RefuseForNow(response, wait); return false;
    }
    const bool matched = credentials.Kind == TBasicCredentials::Kind::Given && Verify(hashText, credentials.Password);
    RecordOutcome(peerAddress, matched, hashText, credentials.Password);
    if (matched) return true;
    AskForPassword(response);
    return false;
}

TPasswordOutcome TBasicAuth::Check(const std::string& peerAddress, const std::string& password,
                                    std::chrono::milliseconds* wait) {
    const std::string hashText = storedHash_ ? storedHash_() : std::string();
    if (hashText.empty()) return TPasswordOutcome::NoPassword;
    if (KnownGood(hashText, password)) return TPasswordOutcome::Matched;
    Clock::duration claimWait{};
    if (ClaimTry(peerAddress, claimWait) != Claim::Go) {
        if (wait) *wait = std::chrono::duration_cast<std::chrono::milliseconds>(claimWait);
        return TPasswordOutcome::Wait;
    }
    const bool matched = Verify(hashText, password);
    RecordOutcome(peerAddress, matched, hashText, password);
    return matched ? TPasswordOutcome::Matched : TPasswordOutcome::Wrong;
}

TBasicAuth::Claim TBasicAuth::ClaimTry(const std::string& address, Clock::duration& wait) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(lock_);
    ForgetOldPeers(now);
    Peer& peer = peers_[address];
    if (now < peer.until) {
        wait = peer.until - now;
        return Claim::TooSoon;
    }
    // One derivation per address at a time: parallel guesses wait their turn.
    if (peer.verifying) {
        wait = std::chrono::seconds(1);
        return Claim::Busy;
    }
    peer.verifying = true;
    return Claim::Go;
}

bool TBasicAuth::Verify(const std::string& hashText, const std::string& password) {
    const auto stored = ParseStoredPassword(hashText);
    if (!stored) {
        LogRefusal("[server] passwordhash is no password hash; set it again with vireon -setpassword");
        return false;
    }
    return PasswordMatches(password, *stored);
}

void TBasicAuth::RecordOutcome(const std::string& address, bool matched, const std::string& hashText,
                               const std::string& password) {
    int failures = 0;
    Clock::duration delay{};
    {
        std::lock_guard<std::mutex> guard(lock_);
        Peer& peer = peers_[address];
        peer.verifying = false;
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
               std::to_string(WholeSecondsUp(delay)) + " s) (401)");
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
