#pragma once
// The system's cryptography for a stored password: random salt bytes and
// PBKDF2-HMAC-SHA256. Linux uses OpenSSL's libcrypto, Windows its CNG
// (bcrypt) functions.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// `length` bytes from the system's cryptographic random source; nullopt when
// it cannot give them.
std::optional<std::string> CryptoRandomBytes(std::size_t length);

// PBKDF2 with HMAC-SHA256 over the password and salt, `length` bytes long;
// nullopt when the system cannot derive it.
std::optional<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                            std::size_t length);

}  // namespace platform
