#pragma once
// TBasicAuth: the server's optional password. While a hash is stored, every
// request needs HTTP Basic credentials (any user name) whose password gives
// that hash; others get 401 with the Basic challenge. The same check serves
// a sign-in form (Check). Wrong passwords slow their address down: after
// each one in a row the address waits longer (doubling, up to a limit)
// before the next try is looked at, and meanwhile gets 429; only one
// password of an address is checked at a time. The password that matched
// last passes even while its address waits, so a guesser does not lock the
// user out. The password, the hash and the credentials are never logged.
//
// A check derives the slow hash, and only one derivation runs at a time in
// the whole server: guesses from many addresses cannot crowd out the user's
// own sign-in. An address without recent wrong passwords waits for its turn
// (ahead of every address with them, and only up to a limit); an address
// with recent wrong passwords never waits: when a derivation runs or such a
// sign-in waits, it is told to come back later. Threads wait on a condition
// variable, never in a sleep, and the lock is not held while a password is
// checked.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

#include "server/net/HttpRequest.h"

// How long an address waits after wrong passwords in a row.
struct TPasswordBackoff {
    std::chrono::milliseconds First{500};  // after the first one
    std::chrono::milliseconds Max{60000};
    // The longest an address without recent wrong passwords waits for its
    // turn at the derivation before it is told to come back.
    std::chrono::milliseconds TurnWait{2000};
};

enum class TPasswordOutcome {
    Matched,
    Wrong,
    Wait,        // the address is in its back-off, or no derivation could run now
    NoPassword,  // no password is set
};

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

    // Checks a password given by the peer at `peerAddress`, with the back-off
    // of its address. On Wait, `wait` (when given) receives the time until
    // the next try is looked at.
    TPasswordOutcome Check(const std::string& peerAddress, const std::string& password,
                           std::chrono::milliseconds* wait = nullptr);
    bool HasPassword() const;

private:
    using Clock = std::chrono::steady_clock;
    struct Peer {
        int failures = 0;           // wrong passwords in a row
        Clock::time_point until{};  // no try is looked at before
        bool verifying = false;     // a derivation for this address is running
    };
    enum class Claim { Go, TooSoon, Busy };

    // `password` null: credentials that hold none, a wrong try without a derivation.
    TPasswordOutcome Try(const std::string& address, const std::string* password, Clock::duration& wait);
    std::string CurrentHash() const;
    Claim ClaimTry(const std::string& address, bool derive, Clock::duration& wait);
    bool TakeTurn(std::unique_lock<std::mutex>& held, bool failedRecently);
    bool Verify(const std::string& hashText, const std::string& password);
    void RecordOutcome(const std::string& address, bool matched, const std::string& hashText,
                       const std::string& password);
    // Ends the claim of ClaimTry: the address may try again, and the turn at
    // the derivation (when it took one) goes to the next.
    void EndTry(const std::string& address, bool derived);
    struct TryEnd {
        TryEnd(TBasicAuth& auth, const std::string& address, bool derived)
            : auth(auth), address(address), derived(derived) {}
        ~TryEnd() { auth.EndTry(address, derived); }
        TryEnd(const TryEnd&) = delete;
        TryEnd& operator=(const TryEnd&) = delete;
        TBasicAuth& auth;
        const std::string& address;
        bool derived;
    };
    bool KnownGood(const std::string& hashText, const std::string& password);
    Clock::duration DelayAfter(int failures) const;
    void ForgetOldPeers(Clock::time_point now);

    HashText storedHash_;
    Backoff backoff_;
    std::mutex lock_;  // guards the members below
    std::unordered_map<std::string, Peer> peers_;
    bool deriving_ = false;  // the one derivation of the server runs
    int turnsWaiting_ = 0;   // addresses without recent wrong passwords waiting for it
    std::condition_variable turnFree_;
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
