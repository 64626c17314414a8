#pragma once
// One-time sign-in codes: what a sign-in link or a pairing QR code carries.
// A code names its purpose, its expiry and a random nonce, and is signed with
// the server key, so that the tray can make one for the running server
// without talking to it. The server lets a device in for a code at most once:
// it keeps the nonces of used codes until they expire.
//
// The server key is a file of its own beside the configuration file, its
// owner's alone, made by whichever program needs it first.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// What a code is for.
enum class TSignInPurpose : char {
    ThisComputer = 's',  // the console's link and the tray's Open
    Phone = 'p',         // the pairing QR code
};

// How long a code made for a browser to open right away stays valid.
inline constexpr std::int64_t SignInCodeLifetime = 600;

struct TSignInCode {
    TSignInPurpose Purpose = TSignInPurpose::ThisComputer;
    std::int64_t Expiry = 0;  // Unix seconds
    std::string Nonce;        // hexadecimal
};

// "server.key" in the configuration file's folder.
std::string ServerKeyPath(const std::string& configPath);

// The key in the file at `path`; a missing file is made first, with a new
// random key, readable by its owner only. nullopt when there is no usable key
// (a file that holds no key is left alone, never replaced).
std::optional<std::string> LoadOrCreateServerKey(const std::string& path);

// A new code; only letters, digits and ".", so it needs no escaping in a URL.
// nullopt when the system gives no random bytes.
std::optional<std::string> MintSignInCode(std::string_view key, TSignInPurpose purpose, std::int64_t lifetimeSeconds,
                                          std::int64_t nowUnix);

// The code's facts when the key signed it and it has not expired; nullopt for
// anything altered, foreign, malformed or expired.
std::optional<TSignInCode> ReadSignInCode(std::string_view key, std::string_view code, std::int64_t nowUnix);

// Seconds since 1970-01-01 UTC.
std::int64_t UnixNow();
// A time or count written as decimal digits alone (at most 12); nullopt for
// anything else.
std::optional<std::int64_t> ParseUnixTime(std::string_view text);
