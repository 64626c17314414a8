/*
 * Makes and checks signed codes of the form purpose.expiry.nonce.signature, and keeps the signing
 * key as hexadecimal text in a file. MintSignInCode and ReadSignInCode both run CodeSignature over
 * the text before the last dot, so they agree only when given the same key. Used nonces are not
 * recorded here: ReadSignInCode accepts the same code again until it expires, and its caller has
 * to refuse repeats.
 */
#include "common/SignInCode.h"

#include <chrono>
#include <vector>

#include "common/Sha256.h"
#include "platform/FileSystem.h"
#include "platform/PasswordHash.h"
#include "platform/Process.h"
#include "platform/WholeFile.h"

namespace {

constexpr std::size_t KeyBytes = 32;
constexpr std::size_t NonceBytes = 12;
// Half the HMAC: 128 bits is far beyond guessing and keeps QR codes small.
constexpr std::size_t SignatureHexDigits = 32;
// Keeps a signature made for a code apart from any other use of the key.
constexpr std::string_view SignatureContext = "vireon sign-in code\n";

std::string CodeSignature(std::string_view key, std::string_view payload) {
    return HexOf(HmacSha256(key, std::string(SignatureContext) + std::string(payload))).substr(0, SignatureHexDigits);
}

// Uppercase digits are refused, as HexOf writes lowercase only; empty text is refused too.
bool IsHexText(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return !text.empty();
}

std::optional<std::string> KeyFromHex(std::string_view hex) {
    while (!hex.empty() && (hex.back() == '\n' || hex.back() == '\r' || hex.back() == ' ')) hex.remove_suffix(1);
    // These checks make the decoding below sound: the even length keeps hex[i + 1] in range, and
    // digit handles only 0-9 and a-f.
    if (hex.size() != KeyBytes * 2 || !IsHexText(hex)) return std::nullopt;
    auto digit = [](char c) { return c <= '9' ? c - '0' : c - 'a' + 10; };
    std::string key;
    for (std::size_t i = 0; i < hex.size(); i += 2) key += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    return key;
}

// The parts are views into the caller's text and must not outlive it. Empty parts are kept, so
// "a..b" gives three.
std::vector<std::string_view> SplitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t dot; (dot = text.find('.')) != std::string_view::npos; text.remove_prefix(dot + 1))
        parts.push_back(text.substr(0, dot));
    parts.push_back(text);
    return parts;
}

}  // namespace

std::string ServerKeyPath(const std::string& configPath) {
    return std::string(platform::PathFolder(configPath)) + "server.key";
}

std::optional<std::string> LoadOrCreateServerKey(const std::string& path) {
    std::string text;
    // Two tries: another program may make the file between our look and our write.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const platform::WholeFileRead read = platform::ReadWholeFile(path, 4096, text);
        if (read == platform::WholeFileRead::Ok) return KeyFromHex(text);
        if (read == platform::WholeFileRead::Unusable) return std::nullopt;
        const std::optional<std::string> fresh = platform::CryptoRandomBytes(KeyBytes);
        if (!fresh) return std::nullopt;
        // A first start may come before anything made the configuration's folder.
        const std::string_view folder = platform::PathFolder(path);
        if (!folder.empty()) platform::MakeFolders(std::string(folder));
        // When this write fails, the next pass reads the file again and takes the key another
        // program may have put there.
        if (platform::WriteNewFile(path, HexOf(*fresh) + "\n", platform::FileReaders::OwnerOnly)) return fresh;
    }
    return std::nullopt;
}

std::optional<std::string> MintSignInCode(std::string_view key, TSignInPurpose purpose, std::int64_t lifetimeSeconds,
                                          std::int64_t nowUnix) {
    const std::optional<std::string> nonce = platform::CryptoRandomBytes(NonceBytes);
    if (!nonce) return std::nullopt;
    // With purpose 's', time 1000 and lifetime 600 the payload is "s.1600." and 24 hexadecimal
    // digits.
    const std::string payload = std::string(1, static_cast<char>(purpose)) + "." +
                                std::to_string(nowUnix + lifetimeSeconds) + "." + HexOf(*nonce);
    return payload + "." + CodeSignature(key, payload);
}

std::optional<TSignInCode> ReadSignInCode(std::string_view key, std::string_view code, std::int64_t nowUnix) {
    const std::vector<std::string_view> parts = SplitDots(code);
    if (parts.size() != 4 || parts[0].size() != 1 || parts[2].size() != NonceBytes * 2 || !IsHexText(parts[2]))
        return std::nullopt;
    // The signature covers the bytes as received, not a rebuilt text. Four parts guarantee a dot
    // before the last one, so the subtraction cannot wrap.
    const std::string_view payload = code.substr(0, code.size() - parts[3].size() - 1);
    // Purpose and expiry are interpreted only after the signature matches.
    if (!ConstantTimeEqual(parts[3], CodeSignature(key, payload))) return std::nullopt;
    const char purpose = parts[0][0];
    // The enum cast below would take any character, so only the two known ones may reach it.
    if (purpose != 's' && purpose != 'p') return std::nullopt;
    const std::optional<std::int64_t> expiry = ParseUnixTime(parts[1]);
    // The expiry second itself still counts: a code for 1600 passes at 1600 and fails at 1601.
    if (!expiry || *expiry < nowUnix) return std::nullopt;
    return TSignInCode{static_cast<TSignInPurpose>(purpose), *expiry, std::string(parts[2])};
}

std::int64_t UnixNow() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::optional<std::int64_t> ParseUnixTime(std::string_view text) {
    // Twelve digits stay far below the 64-bit limit, so the sum below cannot overflow.
    if (text.empty() || text.size() > 12) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}
