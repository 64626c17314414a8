#pragma once
// The password of the server as the configuration file keeps it: never the
// password itself, only a salted slow hash in a text that names its method,
// "pbkdf2-sha256$<iterations>$<salt in Base64>$<hash in Base64>".

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/Sha256.h"  // ConstantTimeEqual

// What a new hash uses. The iterations make each guess cost the attacker
// what it costs the server at a login.
constexpr std::uint32_t PasswordIterations = 600000;
constexpr std::size_t PasswordSaltBytes = 16;
constexpr std::size_t PasswordHashBytes = 32;  // one SHA-256 block

struct TStoredPassword {
    std::uint32_t Iterations = 0;
    std::string Salt;
    std::string Hash;
};

// nullopt when the text is no such hash.
std::optional<TStoredPassword> ParseStoredPassword(std::string_view text);

// The text of a new hash of the password with a fresh random salt; nullopt
// when the system cannot give random bytes or derive the hash.
std::optional<std::string> HashPassword(std::string_view password, std::uint32_t iterations = PasswordIterations);

// Whether the password gives the stored hash; the comparison takes the same
// time wherever the hashes differ.
bool PasswordMatches(std::string_view password, const TStoredPassword& stored);
