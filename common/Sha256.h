#pragma once
// SHA-256 (FIPS 180-4) and HMAC-SHA256 (RFC 2104): the digests behind the
// device tokens kept on disk and the signatures of one-time codes and file
// links. Small and self-contained, so that neither program has to load the
// system's cryptography for them.

#include <string>
#include <string_view>

// The 32-byte digest of `data`.
std::string Sha256(std::string_view data);

// The 32-byte HMAC-SHA256 of `message` under `key`.
std::string HmacSha256(std::string_view key, std::string_view message);

// Lowercase hexadecimal digits of `bytes`.
std::string HexOf(std::string_view bytes);

// Equality in a time that depends on the lengths only, not on where the texts
// differ.
bool ConstantTimeEqual(std::string_view a, std::string_view b);
