#pragma once
// TDeviceStore: the devices the owner let in, and the one-time codes already
// used, kept in a file of their own beside the configuration file. A device
// holds a random token in a cookie; the store keeps only the token's SHA-256,
// so the file lets nobody in. The file is its owner's alone and replaced
// atomically at every change; one lock orders every change, so concurrent
// sign-ins and removals lose no device.

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct TDevice {
    std::string Id;                        // public name of the record, shown to the owner
    std::string TokenHash;                 // hexadecimal SHA-256 of the token
    std::string Name;                      // browser and system, as the device told them
    std::int64_t Added = 0, LastSeen = 0;  // Unix seconds
    std::string Address;                   // the peer address of its last request
};

class TDeviceStore {
public:
    explicit TDeviceStore(std::string path);

    // Reads the file. A missing file is an empty store. A damaged one is kept
    // aside under a new name and the store starts empty; the returned line
    // says so (nullopt when all is well).
    std::optional<std::string> Load();

    // Lets a new device in: the token for its cookie, or nullopt when the file
    // cannot be written (then nothing changed).
    std::optional<std::string> Admit(const std::string& name, const std::string& address, std::int64_t now);
    // The device that holds `token`, with its last request noted.
    std::optional<TDevice> Recognize(const std::string& token, const std::string& address, std::int64_t now);
    // Ends the device's access from its next request on. False for an unknown id.
    bool Remove(const std::string& id);
    std::vector<TDevice> Devices() const;

    // Marks a one-time code as used. True the first time only; false for a
    // code seen before or when the mark cannot be written.
    bool UseCode(const std::string& nonce, std::int64_t expiry, std::int64_t now);

    const std::string& Path() const { return path_; }

private:
    struct UsedCode {
        std::string Nonce;
        std::int64_t Expiry = 0;
    };
    bool SaveLocked();
    std::string TextLocked() const;

    const std::string path_;
    mutable std::mutex lock_;  // guards everything below, and the file
    std::vector<TDevice> devices_;
    std::vector<UsedCode> used_;
};

// The text of a token as the cookie carries it, and its stored digest.
std::string TokenDigest(const std::string& token);
