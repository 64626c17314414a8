// OpenSSL backend of the password cryptography. libcrypto is loaded at the
// first derivation, not linked: most servers never set a password, and the
// library's pages would otherwise make up a third of an idle server's memory.
// Random bytes come from the kernel (getrandom), which needs no library.

#include "platform/PasswordHash.h"

#include <dlfcn.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <sys/random.h>

#include <cerrno>
#include <climits>
#include <mutex>

namespace platform {

namespace {

#define VIREON_TEXT_OF(x)       #x
#define VIREON_SONAME_OF(major) "libcrypto.so." VIREON_TEXT_OF(major)

// The two functions used, typed by the headers the program was built with.
struct Libcrypto {
    decltype(&::PKCS5_PBKDF2_HMAC) pbkdf2 = nullptr;
    decltype(&::EVP_sha256) sha256 = nullptr;
};

// Loaded once and kept for the process' life; both members null when the
// library or one of its functions is missing.
const Libcrypto& LoadedLibcrypto() {
    static Libcrypto library;
    static std::once_flag once;
    std::call_once(once, [] {
        void* handle = ::dlopen(VIREON_SONAME_OF(OPENSSL_VERSION_MAJOR), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) return;
        auto pbkdf2 = reinterpret_cast<decltype(&::PKCS5_PBKDF2_HMAC)>(::dlsym(handle, "PKCS5_PBKDF2_HMAC"));
        auto sha256 = reinterpret_cast<decltype(&::EVP_sha256)>(::dlsym(handle, "EVP_sha256"));
        if (pbkdf2 == nullptr || sha256 == nullptr) return;
        library.pbkdf2 = pbkdf2;
        library.sha256 = sha256;
    });
    return library;
}

}  // namespace

std::optional<std::string> CryptoRandomBytes(std::size_t length) {
    std::string bytes(length, '\0');
    std::size_t filled = 0;
    while (filled < length) {
        const ssize_t n = ::getrandom(bytes.data() + filled, length - filled, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(n);
    }
    return bytes;
}

std::optional<std::string> Pbkdf2HmacSha256(std::string_view password, std::string_view salt, std::uint32_t iterations,
                                            std::size_t length) {
    if (password.size() > INT_MAX || salt.size() > INT_MAX || length > INT_MAX || iterations == 0 ||
        iterations > INT_MAX)
        return std::nullopt;
    const Libcrypto& crypto = LoadedLibcrypto();
    if (crypto.pbkdf2 == nullptr) return std::nullopt;
    std::string key(length, '\0');
    const int done = crypto.pbkdf2(password.data(), static_cast<int>(password.size()),
                                   reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                   static_cast<int>(iterations), crypto.sha256(), static_cast<int>(length),
                                   reinterpret_cast<unsigned char*>(key.data()));
    if (done != 1) return std::nullopt;
    return key;
}

}  // namespace platform
