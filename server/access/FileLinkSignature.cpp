/*
 * Makes and checks the expiry and signature of a file link; both sides compute the same
 * HMAC-SHA256 over a context line, the expiry and the path, so no link has to be stored.
 */
#include "server/access/FileLinkSignature.h"

#include "common/Sha256.h"
#include "common/SignInCode.h"

namespace {

constexpr std::int64_t Hour = 3600;
constexpr std::size_t SignatureHexDigits = 32;
constexpr std::string_view Context = "vireon file link\n";

std::string Signature(std::string_view key, std::string_view path, std::int64_t expiry) {
    const std::string message = std::string(Context) + std::to_string(expiry) + "\n" + std::string(path);
    return HexOf(HmacSha256(key, message)).substr(0, SignatureHexDigits);
}

}  // namespace

std::string FileLinkSignatureQuery(std::string_view key, std::string_view path, std::int64_t nowUnix) {
    // Adding Hour - 1 before the division rounds up: nowUnix from 1 to 3600 all give 176400, hence
    // the same link.
    const std::int64_t expiry = (nowUnix + FileLinkLifetime + Hour - 1) / Hour * Hour;
    return "&exp=" + std::to_string(expiry) + "&sig=" + Signature(key, path, expiry);
}

bool FileLinkSignatureValid(std::string_view key, std::string_view path, std::string_view expiry,
                            std::string_view signature, std::int64_t nowUnix) {
    const std::optional<std::int64_t> until = ParseUnixTime(expiry);
    return until && *until >= nowUnix && ConstantTimeEqual(signature, Signature(key, path, *until));
}
