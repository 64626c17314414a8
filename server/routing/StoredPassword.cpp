/*
 * Makes the password text for the configuration and checks a login against it. HashPassword joins
 * method, iterations, fresh salt and derived hash with dollar signs; ParseStoredPassword splits
 * and validates such a text; PasswordMatches repeats the derivation with the parsed salt and
 * iterations, then compares.
 */
#include "server/routing/StoredPassword.h"

#include <vector>

#include "platform/PasswordHash.h"
#include "server/net/Base64.h"

namespace {

constexpr std::string_view Method = "pbkdf2-sha256";
// Far beyond any sensible cost, so that a damaged file cannot make one
// login run for hours.
constexpr std::uint32_t MaxIterations = 100000000;

// The parts are views into the text and must not outlive it. Empty parts are kept: "a$$b" gives
// "a", "" and "b".
std::vector<std::string_view> SplitAtDollar(std::string_view text) {
    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t dollar = text.find('$');
        parts.push_back(text.substr(0, dollar));
        if (dollar == std::string_view::npos) return parts;
        text.remove_prefix(dollar + 1);
    }
}

std::optional<std::uint32_t> ParseIterations(std::string_view text) {
    // Nine digits reach at most 999999999, which fits 32 bits, so the loop below cannot overflow.
    // Refusing a leading zero also refuses a count of 0.
    if (text.empty() || text.size() > 9 || text[0] == '0') return std::nullopt;
    std::uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (value > MaxIterations) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TStoredPassword> ParseStoredPassword(std::string_view text) {
    const std::vector<std::string_view> parts = SplitAtDollar(text);
    if (parts.size() != 4 || parts[0] != Method) return std::nullopt;
    TStoredPassword stored;
    const auto iterations = ParseIterations(parts[1]);
    auto salt = DecodeBase64(parts[2]);
    auto hash = DecodeBase64(parts[3]);
    // The hash length is fixed here because PasswordMatches derives only as many bytes as the
    // stored hash has; a shortened hash would be easier to match.
    if (!iterations || !salt || salt->empty() || !hash || hash->size() != PasswordHashBytes) return std::nullopt;
    stored.Iterations = *iterations;
    stored.Salt = std::move(*salt);
    stored.Hash = std::move(*hash);
    return stored;
}

std::optional<std::string> HashPassword(std::string_view password, std::uint32_t iterations) {
    const auto salt = platform::CryptoRandomBytes(PasswordSaltBytes);
    if (!salt) return std::nullopt;
    const auto hash = platform::Pbkdf2HmacSha256(password, *salt, iterations, PasswordHashBytes);
    if (!hash) return std::nullopt;
    return std::string(Method) + "$" + std::to_string(iterations) + "$" + EncodeBase64(*salt) + "$" +
           EncodeBase64(*hash);
}

bool PasswordMatches(std::string_view password, const TStoredPassword& stored) {
    const auto hash = platform::Pbkdf2HmacSha256(password, stored.Salt, stored.Iterations, stored.Hash.size());
    // A derivation that fails counts as a wrong password.
    return hash && ConstantTimeEqual(*hash, stored.Hash);
}
