#pragma once
// TBasicAuth: the server's optional password. While a hash is stored, every
// request needs HTTP Basic credentials (any user name) whose password gives
// that hash; others get 401 with the Basic challenge. Wrong passwords slow
// their address down: after each one in a row the address waits longer
// (doubling, up to a limit) before the next try is looked at, and meanwhile
// gets 429; only one password of an address is checked at a time. No thread
// sleeps for it, and the lock is held only to read or write a record, never
// while a password is checked. The password that matched last passes even
// while its address waits, so a guesser does not lock the user out. The
// password, the hash and the credentials are never logged.

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/net/HttpRequest.h"

// How long an address waits after wrong passwords in a row.
struct TPasswordBackoff {
    std::chrono::milliseconds First{500};  // after the first one
    std::chrono::milliseconds Max{60000};
};

// What a password check says.
enum class TPasswordOutcome { Matched, Wrong, Wait, NoPassword };

class TBasicAuth {
public:
    // The stored hash text; empty while no password is set. Asked at every
    // request, so that a new password counts at once.
    using HashText = std::function<std::string()>;
    using Backoff = TPasswordBackoff;

    explicit TBasicAuth(HashText storedHash, Backoff backoff = {});

    // Checks the request of the peer at `peerAddress`. When it may not go on,
    // the response becomes the refusal and the result is false.
    bool Admit(const THttpRequest& request, THttpRequest& response, const std::string& peerAddress);

    // Checks a password given by the peer at `peerAddress` (a sign-in form or
    // Basic credentials); with Wait, `wait` tells how long the address waits.
    TPasswordOutcome Check(const std::string& peerAddress, const std::string& password,
                           std::chrono::milliseconds* wait = nullptr);
    // Whether a password is stored now.
    bool HasPassword() const { return storedHash_ && !storedHash_().empty(); }

private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        int failures = 0;           // wrong passwords in a row
        Clock::time_point until{};  // no try is looked at before
        bool verifying = false;     // a derivation for this address is running
    };
    enum class Claim { Go, TooSoon, Busy };

    Claim ClaimTry(const std::string& address, Clock::duration& wait);
    bool Verify(const std::string& hashText, const std::string& password);
    void RecordOutcome(const std::string& address, bool matched, const std::string& hashText,
                       const std::string& password);
    bool KnownGood(const std::string& hashText, const std::string& password);
    Clock::duration DelayAfter(int failures) const;
    void ForgetOldPeers(Clock::time_point now);

    HashText storedHash_;
    Backoff backoff_;
    std::mutex lock_;  // guards the members below
    std::unordered_map<std::string, Peer> peers_;
    // The last password that matched, as a fast keyed digest, and its hash
    // text: a browser sends the credentials with every request, and one slow
    // derivation per login is enough. The key is random for each process and
    // made at the first match (the system's cryptography is not loaded
    // before a password is set), so the password itself is never held.
    std::string digestKey_;
    std::string goodHashText_, goodDigest_;
};

// What an Authorization header holds as Basic credentials.
struct TBasicCredentials {
    enum class Kind { None, Malformed, Given } Kind = Kind::None;
    std::string Password;
};
TBasicCredentials BasicCredentialsOf(const THttpRequest& request);
