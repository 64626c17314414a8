#include "platform/WholeFile.h"

#include <atomic>
#include <cstring>
#include <new>
#include <vector>

#include <windows.h>

#include "platform/CodePage.h"
#include "platform/win32/OwnerOnlySecurity.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

bool WriteAll(HANDLE file, const std::string& content) {
    std::size_t done = 0;
    while (done < content.size()) {
        const std::size_t left = content.size() - done;
        const DWORD piece = left > 0x40000000 ? 0x40000000 : static_cast<DWORD>(left);
        DWORD written = 0;
        if (!::WriteFile(file, content.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    return true;
}

// The information class of a rename with flags; mingw's headers declare it
// only for a version number that _WIN32_WINNT never reaches.
constexpr auto RenameWithFlags = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

// Renames the open file over `path` the POSIX way: readers that still have
// the old file open keep reading it, and the name points to the new file at
// once (Windows 10 and later).
bool RenameOpenFileOver(HANDLE file, const std::string& path) {
    char full[MAX_PATH * 4];
    const DWORD length = ::GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return false;
    const std::u16string name = AnsiToUtf16(std::string_view(full, length));
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(WCHAR));
    auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
    info->RootDirectory = nullptr;
    info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(WCHAR));
    std::memcpy(info->FileName, name.data(), info->FileNameLength);
    return ::SetFileInformationByHandle(file, RenameWithFlags, info, static_cast<DWORD>(buffer.size()));
}

// Renames `temp` over `path` where the POSIX way is not available. A reader
// that has the old file open makes the replacement fail until it lets go,
// which takes moments: a few more tries.
bool MoveOver(const std::string& temp, const std::string& path) {
    for (int attempt = 0;; ++attempt) {
        if (::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return true;
        const DWORD error = ::GetLastError();
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || attempt == 20) return false;
        ::Sleep(5);
    }
}

}  // namespace

WholeFileRead ReadWholeFile(const std::string& path, std::size_t maxSize, std::string& content) {
    content.clear();
    UniqueHandle file(::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        const DWORD error = ::GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? WholeFileRead::Missing
                                                                              : WholeFileRead::Unusable;
    }
    LARGE_INTEGER size{};
    if (::GetFileType(file.Get()) != FILE_TYPE_DISK || !::GetFileSizeEx(file.Get(), &size) ||
        static_cast<std::uint64_t>(size.QuadPart) > maxSize)
        return WholeFileRead::Unusable;
    try {
        content.resize(static_cast<std::size_t>(size.QuadPart));
        DWORD got = 0;
        if (!content.empty() &&
            (!::ReadFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &got, nullptr) ||
             got != content.size())) {
            content.clear();
            return WholeFileRead::Unusable;
        }
    } catch (const std::bad_alloc&) {
        content.clear();
        return WholeFileRead::Unusable;
    }
    return WholeFileRead::Ok;
}

bool ReplaceWholeFile(const std::string& path, const std::string& content, FileReaders readers) {
    OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = readers == FileReaders::OwnerOnly ? ownerOnly.Attributes() : nullptr;
    if (readers == FileReaders::OwnerOnly && !security) return false;
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        path + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
    UniqueHandle file(
        ::CreateFileA(temp.c_str(), GENERIC_WRITE | DELETE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    // The rename replaces the old file in one step; the temporary file already
    // holds everything.
    bool ok = WriteAll(file.Get(), content) && ::FlushFileBuffers(file.Get());
    const bool renamed = ok && RenameOpenFileOver(file.Get(), path);
    file.Reset();
    ok = renamed || (ok && MoveOver(temp, path));
    if (!ok) ::DeleteFileA(temp.c_str());
    return ok;
}

}  // namespace platform
