// The registry on Windows: the system's own, through advapi32. A key object
// keeps only its path and opens the key for each call, so every read goes to
// the store at the call.

#include "platform/registry.h"

#include <vector>

#include <windows.h>

namespace platform {
namespace {

// Owns an open registry key.
class OpenKey {
public:
    OpenKey() = default;
    ~OpenKey() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    OpenKey(const OpenKey&) = delete;
    OpenKey& operator=(const OpenKey&) = delete;
    // Lets a system call store the opened handle here. A handle already held would be overwritten
    // without being closed, so each object serves a single open.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

// Whatever root is asked for, the answer is the current user's hive. Open goes straight to the
// same hive, which is why a key object can do without its root.
HKEY RootKey(RegistryRoot) {
    return HKEY_CURRENT_USER;
}

// The key for reading; an error code of the system otherwise.
LONG Open(const std::string& path, REGSAM access, OpenKey& key) {
    return ::RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, access, key.Out());
}

std::string ErrorText(const std::string& what, LONG error) {
    return what + ": system error " + std::to_string(error);
}

// The two types whose terminating zero is handled here: WriteValue appends it and ReadValue strips
// it. Data of other types passes through byte for byte.
bool IsString(RegistryType type) {
    return type == RegistryType::String || type == RegistryType::ExpandString;
}

}  // namespace

// Opens the key only to prove that it exists and can be read; the handle closes on return and
// later calls open the path again. An empty path is refused because the system would open the root
// itself. Any failure, not just a missing key, gives nullopt.
std::optional<RegistryKey> RegistryKey::OpenForReading(RegistryRoot root, const std::string& path) {
    OpenKey key;
    if (path.empty() || ::RegOpenKeyExA(RootKey(root), path.c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return std::nullopt;
    return RegistryKey(path, false);
}

RegistryKey RegistryKey::Create(RegistryRoot root, const std::string& path) {
    OpenKey key;
    // Opens the key if it exists, leaving its values alone, and creates it otherwise. Asking for
    // write access here makes a lack of rights show now and not at the first WriteValue.
    LONG rc = ::RegCreateKeyExA(RootKey(root), path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_READ | KEY_WRITE,
                                nullptr, key.Out(), nullptr);
    if (path.empty() || rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot create the key " + path, rc));
    return RegistryKey(path, true);
}

// A key deleted since this object was made reads like a missing value: nullopt. Other errors
// throw.
std::optional<RegistryValue> RegistryKey::ReadValue(const std::string& name) const {
    OpenKey key;
    LONG rc = Open(folder_, KEY_READ, key);
    if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot open the key " + folder_, rc));
    // The value may grow between asking its size and reading it.
    for (;;) {
        DWORD type = 0, size = 0;
        rc = ::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, nullptr, &size);
        if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot read " + name, rc));
        // The spare bytes keep the pointer non-null for an empty value; with a null pointer the
        // second call would only report the size again. got still offers the system just size
        // bytes.
        std::vector<char> data(size + 2);
        DWORD got = size;
        rc = ::RegQueryValueExA(key.Get(), name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &got);
        // The value grew after its size was asked, so start over with the new size.
        if (rc == ERROR_MORE_DATA) continue;
        if (rc == ERROR_FILE_NOT_FOUND) return std::nullopt;
        if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot read " + name, rc));
        RegistryValue value;
        value.type = static_cast<RegistryType>(type);
        // got now holds the length really read, which is smaller than size if the value shrank
        // between the calls.
        value.data.assign(data.data(), got);
        // Text comes without its terminating zero.
        if (IsString(value.type) && !value.data.empty() && value.data.back() == '\0') value.data.pop_back();
        return value;
    }
}

void RegistryKey::WriteValue(const std::string& name, const RegistryValue& value) {
    if (!writable_) throw ERegistryException("the registry key was opened for reading");
    OpenKey key;
    // Opens without creating, so writing to a key that was deleted in the meantime throws and does
    // not bring it back.
    LONG rc = Open(folder_, KEY_WRITE, key);
    if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot open the key " + folder_, rc));
    std::string data = value.data;
    // The stored size of a string includes its zero: "abc" is written as 4 bytes, and ReadValue
    // gives back 3.
    if (IsString(value.type)) data.push_back('\0');
    rc = ::RegSetValueExA(key.Get(), name.c_str(), 0, static_cast<DWORD>(value.type),
                          reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(data.size()));
    if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot write " + name, rc));
}

// False means that the value was not there. A missing key throws, unlike in ReadValue.
bool RegistryKey::DeleteValue(const std::string& name) {
    if (!writable_) throw ERegistryException("the registry key was opened for reading");
    OpenKey key;
    LONG rc = Open(folder_, KEY_WRITE, key);
    if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot open the key " + folder_, rc));
    rc = ::RegDeleteValueA(key.Get(), name.c_str());
    if (rc == ERROR_FILE_NOT_FOUND) return false;
    if (rc != ERROR_SUCCESS) throw ERegistryException(ErrorText("cannot delete " + name, rc));
    return true;
}

}  // namespace platform
