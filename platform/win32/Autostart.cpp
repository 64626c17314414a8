// Start at logon on Windows: a value of the HKEY_CURRENT_USER Run key.

#include "platform/Autostart.h"
#include "platform/AsciiText.h"

#include <vector>

#include <windows.h>

namespace platform {
namespace {

// Builds the command line that starts a program at logon and keeps it as one registry value called
// name_. Read, Write and Remove each open the Run key afresh through RunKeyHandle, test Get() for
// null, and leave closing to the destructor on every return path. Nothing is cached between calls,
// so Read gives what the registry holds at that moment.
constexpr const char* RunKey = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";

class RunKeyHandle {
public:
    // Only Write asks for creation; Read and Remove leave a missing key missing.
    explicit RunKeyHandle(REGSAM access, bool create) {
        const LONG rc = create ? ::RegCreateKeyExA(HKEY_CURRENT_USER, RunKey, 0, nullptr, REG_OPTION_NON_VOLATILE,
                                                   access, nullptr, &key_, nullptr)
                               : ::RegOpenKeyExA(HKEY_CURRENT_USER, RunKey, 0, access, &key_);
        if (rc != ERROR_SUCCESS) key_ = nullptr;
    }
    ~RunKeyHandle() {
        if (key_ != nullptr) ::RegCloseKey(key_);
    }
    RunKeyHandle(const RunKeyHandle&) = delete;
    RunKeyHandle& operator=(const RunKeyHandle&) = delete;
    HKEY Get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

}  // namespace

// The quotes hold a path with spaces together, while the argument goes in as given: C:\My
// App\A.exe with -q gives "c:\my app\a.exe" -q.
std::string AutostartCommand(std::string_view program, std::string_view argument) {
    // Windows file names ignore case: the path is kept in lower case.
    std::string out = "\"";
    out += AsciiLower(program);
    out += "\" ";
    out += argument;
    return out;
}

bool SameAutostartCommand(std::string_view a, std::string_view b) {
    return SameAsciiText(a, b);
}

AutostartEntry::AutostartEntry(std::string name, std::string id) : name_(std::move(name)), id_(std::move(id)) {}

std::string AutostartEntry::Path() const {
    return {};
}

std::optional<std::string> AutostartEntry::Read() const {
    RunKeyHandle key(KEY_READ, false);
    if (key.Get() == nullptr) return std::nullopt;
    DWORD type = 0, size = 0;
    if (::RegQueryValueExA(key.Get(), name_.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return std::nullopt;
    // The first query gave the size in bytes; one more keeps the buffer non-empty when that size
    // is 0.
    std::vector<char> data(size + 1);
    if (::RegQueryValueExA(key.Get(), name_.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    // The stored size may count a terminating zero or not, so the text is cut by size and trailing
    // zeros are dropped.
    std::string text(data.data(), size);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

bool AutostartEntry::Write(std::string_view command) const {
    RunKeyHandle key(KEY_WRITE, true);
    if (key.Get() == nullptr) return false;
    // The copy supplies the terminating zero a string_view need not have; REG_SZ data is stored
    // with it, hence size + 1.
    const std::string text(command);
    return ::RegSetValueExA(key.Get(), name_.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            static_cast<DWORD>(text.size() + 1)) == ERROR_SUCCESS;
}

bool AutostartEntry::Remove() const {
    RunKeyHandle key(KEY_WRITE, false);
    if (key.Get() == nullptr) return true;
    const LONG rc = ::RegDeleteValueA(key.Get(), name_.c_str());
    // A value that was already absent counts as removed.
    return rc == ERROR_SUCCESS || rc == ERROR_FILE_NOT_FOUND;
}

}  // namespace platform
