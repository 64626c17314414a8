#pragma once
// The per-user registry: keys named by backslash-separated paths, holding
// typed values. Key and value names ignore ASCII letter case. Opening a key for
// reading never creates it. Every read goes to the store at the call.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/Errors.h"

namespace platform {

// A damaged store, a bad key name or a failed write.
VIREON_DECLARE_ERROR(ERegistryException, Exception);

enum class RegistryRoot { CurrentUser };

enum class RegistryType : std::uint32_t {
    None = 0,
    String = 1,        // REG_SZ
    ExpandString = 2,  // REG_EXPAND_SZ, kept unexpanded
    Binary = 3,
    DWord = 4,  // 4 bytes, little-endian
    MultiString = 7,
    QWord = 11,  // 8 bytes, little-endian
};

struct RegistryValue {
    RegistryType type = RegistryType::None;
    std::string data;  // text for the string types (no terminating zero), else the raw bytes
};

class RegistryKey {
public:
    // An existing key opened for reading; nullopt when there is no such key
    // (or the name is not a valid key path).
    static std::optional<RegistryKey> OpenForReading(RegistryRoot root, const std::string& path);
    // A key opened for writing, created with its missing parents. Raises
    // ERegistryException.
    static RegistryKey Create(RegistryRoot root, const std::string& path);

    // nullopt when the value is absent. Raises ERegistryException when the
    // store cannot be read.
    std::optional<RegistryValue> ReadValue(const std::string& name) const;
    // Raises ERegistryException; also for a key opened for reading.
    void WriteValue(const std::string& name, const RegistryValue& value);
    // False when the value was absent.
    bool DeleteValue(const std::string& name);

private:
    RegistryKey(std::string folder, bool writable) : folder_(std::move(folder)), writable_(writable) {}
    std::string folder_;
    bool writable_;
};

}  // namespace platform
