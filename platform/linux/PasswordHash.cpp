// OpenSSL backend of the password cryptography.

#include "platform/PasswordHash.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>

namespace platform {

std::optional<std::string> CryptoRandomBytes(std::size_t length) {
    if (length > INT_MAX) return std::nullopt;
    std::string bytes(length, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(length)) != 1) return std::nullopt;
    return bytes;
}

std::optional<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                            std::size_t length) {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX || iterations == 0 ||
        iterations > INT_MAX)
        return std::nullopt;
    std::string key(length, '\0');
    const int done = PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                       reinterpret_cast<const unsigned char*>(salt.data()),
                                       static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                                       static_cast<int>(length), reinterpret_cast<unsigned char*>(key.data()));
    if (done != 1) return std::nullopt;
    return key;
}

}  // namespace platform
