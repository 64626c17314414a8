// CNG backend of the password cryptography.

#include "platform/PasswordHash.h"

#include <windows.h>

#include <bcrypt.h>

#include <climits>

namespace platform {

namespace {

// The severity sits in the top bits of an NTSTATUS, so errors and warnings are negative:
// 0xC0000001 fails here, while 0 and informational codes pass.
bool Succeeded(NTSTATUS status) {
    return status >= 0;
}

// The HMAC-SHA256 provider, closed with the object.
class HmacSha256Provider {
public:
    HmacSha256Provider() {
        // PBKDF2 needs a provider opened with the HMAC flag; one opened for plain SHA-256 is
        // refused. A failed open leaves the handle null, which callers must check through
        // Handle().
        if (!Succeeded(
                ::BCryptOpenAlgorithmProvider(&handle_, BCRYPT_SHA256_ALGORITHM, nullptr, BCRYPT_ALG_HANDLE_HMAC_FLAG)))
            handle_ = nullptr;
    }
    ~HmacSha256Provider() {
        if (handle_) ::BCryptCloseAlgorithmProvider(handle_, 0);
    }
    // A copy would close the same handle a second time.
    HmacSha256Provider(const HmacSha256Provider&) = delete;
    HmacSha256Provider& operator=(const HmacSha256Provider&) = delete;
    BCRYPT_ALG_HANDLE Handle() const { return handle_; }

private:
    BCRYPT_ALG_HANDLE handle_ = nullptr;
};

}  // namespace

std::optional<std::string> CryptoRandomBytes(std::size_t length) {
    // CNG counts in 32 bits. Where size_t has 64, a length of 4294967312 would be cast to 16, and
    // the rest of the string would stay zero yet be returned as random.
    if (length > ULONG_MAX) return std::nullopt;
    std::string bytes(length, '\0');
    if (!Succeeded(::BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(bytes.data()), static_cast<ULONG>(length),
                                     BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
        return std::nullopt;
    return bytes;
}

std::optional<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                            std::size_t length) {
    // The same bound keeps the three casts below from cutting a length short. Zero iterations are
    // refused before a provider is opened.
    if (password.size() > ULONG_MAX || salt.size() > ULONG_MAX || length > ULONG_MAX || iterations == 0)
        return std::nullopt;
    const HmacSha256Provider provider;
    if (!provider.Handle()) return std::nullopt;
    std::string key(length, '\0');
    // The functions take non-const buffers but only read the password and salt.
    std::string passwordCopy(password), saltCopy(salt);
    const NTSTATUS status = ::BCryptDeriveKeyPBKDF2(
        provider.Handle(), reinterpret_cast<PUCHAR>(passwordCopy.data()), static_cast<ULONG>(passwordCopy.size()),
        reinterpret_cast<PUCHAR>(saltCopy.data()), static_cast<ULONG>(saltCopy.size()), iterations,
        reinterpret_cast<PUCHAR>(key.data()), static_cast<ULONG>(length), 0);
    if (!Succeeded(status)) return std::nullopt;
    return key;
}

}  // namespace platform
