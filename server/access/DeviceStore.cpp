/*
 * Keeps the devices let in and the sign-in codes used, in memory and in a tab-separated text file.
 * Load fills both lists from the file; after that, each change rewrites the whole file while the
 * one lock is held. Admit hands out a random token once and keeps only its digest, and Recognize
 * hashes the token it is given to find the device again. New devices and used codes are taken back
 * when the write fails, whereas removals and last-seen notes stay in memory.
 */
#include "server/access/DeviceStore.h"

#include <algorithm>

#include "common/Sha256.h"
#include "common/SignInCode.h"
#include "platform/FileSystem.h"
#include "platform/PasswordHash.h"
#include "platform/WholeFile.h"

namespace {

constexpr std::size_t TokenBytes = 32;
constexpr std::size_t IdBytes = 8;
constexpr std::size_t MaxFileSize = 4 * 1024 * 1024;
// A device's last request is written down at most this often: the file is
// not rewritten for every request.
constexpr std::int64_t LastSeenStep = 60;
constexpr char FileHeader[] =
    "# Vireon: devices let in and sign-in codes used. Written by the server; edit only while it is stopped.\n";

// Empty fields are kept, so "a\t\tb" gives three. Even an empty line gives one field, which makes
// f[0] valid for the caller.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos; start = tab + 1)
        fields.push_back(line.substr(start, tab - start));
    fields.push_back(line.substr(start));
    return fields;
}

bool IsDigest(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// A name or address fit for one field of a line.
std::string FieldText(const std::string& text) {
    // Control characters become spaces, because a tab or newline inside a name would split its
    // line and make ParseStore refuse the whole file.
    std::string clean;
    for (char c : text.substr(0, 120)) clean += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? ' ' : c;
    return clean;
}

struct Parsed {
    std::vector<TDevice> Devices;
    std::vector<std::pair<std::string, std::int64_t>> Used;
};

bool ParseDevice(const std::vector<std::string>& f, Parsed& into) {
    // The line holds the address before the name, while TDevice takes the name first; hence f[6]
    // ahead of f[5] below.
    if (f.size() != 7 || f[1].empty() || !IsDigest(f[2])) return false;
    const auto added = ParseUnixTime(f[3]), seen = ParseUnixTime(f[4]);
    if (!added || !seen) return false;
    into.Devices.push_back(TDevice{f[1], f[2], f[6], *added, *seen, f[5]});
    return true;
}

// nullopt when any line is not one the server writes.
std::optional<Parsed> ParseStore(const std::string& text) {
    Parsed parsed;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == '#') continue;
        const std::vector<std::string> f = SplitTabs(line);
        if (f[0] == "device" && ParseDevice(f, parsed)) continue;
        if (f[0] == "used" && f.size() == 3 && ParseUnixTime(f[2])) {
            parsed.Used.emplace_back(f[1], *ParseUnixTime(f[2]));
            continue;
        }
        // One bad line condemns the whole file: a device line that ParseDevice refuses falls
        // through to here too.
        return std::nullopt;
    }
    return parsed;
}

// A free name beside the damaged file, so the owner can still look at it.
bool KeepAside(const std::string& path, const std::string& text) {
    for (int n = 1; n < 100; ++n)
        if (platform::WriteNewFile(path + ".damaged-" + std::to_string(n), text, platform::FileReaders::OwnerOnly))
            return true;
    return false;
}

}  // namespace

std::string TokenDigest(const std::string& token) {
    return HexOf(Sha256(token));
}

TDeviceStore::TDeviceStore(std::string path) : path_(std::move(path)) {}

std::optional<std::string> TDeviceStore::Load() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string text;
    const platform::WholeFileRead read = platform::ReadWholeFile(path_, MaxFileSize, text);
    // A missing file is a normal first start. Any other failed read is handled like damaged text,
    // and the returned message is for the owner.
    if (read == platform::WholeFileRead::Missing) return std::nullopt;
    const std::optional<Parsed> parsed =
        read == platform::WholeFileRead::Ok ? ParseStore(text) : std::optional<Parsed>();
    if (!parsed) {
        const bool kept = KeepAside(path_, text);
        devices_.clear();
        used_.clear();
        return "The device file " + path_ + " is damaged: no device is let in until the owner lets them in again" +
               (kept ? " (the damaged file is kept as " + path_ + ".damaged-N)" : "");
    }
    devices_ = parsed->Devices;
    used_.clear();
    for (const auto& [nonce, expiry] : parsed->Used) used_.push_back(UsedCode{nonce, expiry});
    return std::nullopt;
}

std::optional<std::string> TDeviceStore::Admit(const std::string& name, const std::string& address, std::int64_t now) {
    const std::optional<std::string> token = platform::CryptoRandomBytes(TokenBytes);
    const std::optional<std::string> id = platform::CryptoRandomBytes(IdBytes);
    if (!token || !id) return std::nullopt;
    // The cookie carries the 64 hex digits, and the digest is taken over that text, not over the
    // 32 raw bytes. Recognize can therefore hash the cookie as it arrives.
    const std::string cookieToken = HexOf(*token);
    std::lock_guard<std::mutex> guard(lock_);
    devices_.push_back(TDevice{HexOf(*id), TokenDigest(cookieToken), FieldText(name), now, now, FieldText(address)});
    if (SaveLocked()) return cookieToken;
    // The lock is still held, so the last entry is the one just added.
    devices_.pop_back();
    return std::nullopt;
}

std::optional<TDevice> TDeviceStore::Recognize(const std::string& token, const std::string& address, std::int64_t now) {
    const std::string digest = TokenDigest(token);
    std::lock_guard<std::mutex> guard(lock_);
    for (TDevice& device : devices_) {
        if (!ConstantTimeEqual(device.TokenHash, digest)) continue;
        const bool moved = device.Address != address;
        // With the last request noted at 1000, one at 1059 writes nothing and one at 1060 does,
        // unless the address changed.
        const bool stale = now - device.LastSeen >= LastSeenStep;
        if (moved || stale) {
            device.Address = FieldText(address);
            device.LastSeen = now;
            SaveLocked();  // the note is worth a write, not a refusal when it fails
        }
        return device;
    }
    return std::nullopt;
}

bool TDeviceStore::Remove(const std::string& id) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = std::find_if(devices_.begin(), devices_.end(), [&](const TDevice& d) { return d.Id == id; });
    if (found == devices_.end()) return false;
    devices_.erase(found);
    // The removal holds for this run even if the file cannot be written.
    SaveLocked();
    return true;
}

std::vector<TDevice> TDeviceStore::Devices() const {
    std::lock_guard<std::mutex> guard(lock_);
    return devices_;
}

bool TDeviceStore::UseCode(const std::string& nonce, std::int64_t expiry, std::int64_t now) {
    std::lock_guard<std::mutex> guard(lock_);
    // Forgets codes past their expiry, which keeps the list short. The caller must refuse expired
    // codes itself, since a forgotten nonce would be accepted here again.
    std::erase_if(used_, [now](const UsedCode& code) { return code.Expiry < now; });
    for (const UsedCode& code : used_)
        if (code.Nonce == nonce) return false;
    used_.push_back(UsedCode{nonce, expiry});
    // A code is accepted only once its use is on disk; otherwise a restart would let it be used a
    // second time.
    if (SaveLocked()) return true;
    used_.pop_back();
    return false;
}

std::string TDeviceStore::TextLocked() const {
    std::string text = FileHeader;
    // The order and number of fields must match ParseDevice, or the next Load takes the file for
    // damaged.
    for (const TDevice& d : devices_)
        text += "device\t" + d.Id + "\t" + d.TokenHash + "\t" + std::to_string(d.Added) + "\t" +
                std::to_string(d.LastSeen) + "\t" + d.Address + "\t" + d.Name + "\n";
    for (const UsedCode& code : used_) text += "used\t" + code.Nonce + "\t" + std::to_string(code.Expiry) + "\n";
    return text;
}

// The caller must hold lock_, as TextLocked reads both lists without taking it.
bool TDeviceStore::SaveLocked() {
    return platform::ReplaceWholeFile(path_, TextLocked(), platform::FileReaders::OwnerOnly);
}
