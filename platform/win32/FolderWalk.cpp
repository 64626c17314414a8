/*
 * Reads one level of a folder tree: first the folder's identity, then its entries. The identity,
 * volume serial and file index, does not depend on the path that led to the folder, so two paths
 * to one folder can be recognised. Names go from the ANSI code page to UTF-16 for the system calls
 * and back again for the entries. Nothing here descends into an entry.
 */
#include "platform/FolderWalk.h"

#include <windows.h>

#include <memory>

#include "platform/CodePage.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

// wchar_t has 16 bits on Windows, so the UTF-16 units copy over one to one.
std::wstring Wide(const std::string& text) {
    const std::u16string wide = AnsiToUtf16(text);
    return std::wstring(wide.begin(), wide.end());
}

std::string Ansi(const wchar_t* text) {
    return Utf16ToAnsi(reinterpret_cast<const char16_t*>(text));
}

bool IsDotOrDotDot(const wchar_t* name) {
    return name[0] == L'.' && (name[1] == L'\0' || (name[1] == L'.' && name[2] == L'\0'));
}

// The folder's volume and file index; false when it cannot be opened as a
// folder (or is a link that is not to be followed).
bool IdentityOf(const std::wstring& folder, bool followLink, FolderIdentity& identity) {
    // CreateFileW opens a folder only with backup semantics. The reparse flag opens a link itself
    // instead of its target, so that the attributes below can show it is a link.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    UniqueHandle handle(::CreateFileW(folder.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, flags, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.Get(), &info)) return false;
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return false;
    identity = FolderIdentity{info.dwVolumeSerialNumber,
                              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
    return true;
}

}  // namespace

bool ReadFolder(const std::string& folder, bool followLink, FolderIdentity& identity, std::vector<WalkEntry>& entries,
                bool) {
    entries.clear();
    const std::wstring path = Wide(folder);
    if (path.empty() || !IdentityOf(path, followLink, identity)) return false;
    std::wstring pattern = path;
    if (pattern.back() != L'\\' && pattern.back() != L'/') pattern += L'\\';
    pattern += L'*';
    WIN32_FIND_DATAW data{};
    HANDLE first = ::FindFirstFileW(pattern.c_str(), &data);
    // A drive's root has no "." entry, so an empty one matches nothing. That counts as a folder
    // read without entries; another error is a failure.
    if (first == INVALID_HANDLE_VALUE) return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    std::unique_ptr<void, FindCloser> find(first);
    do {
        if (IsDotOrDotDot(data.cFileName)) continue;
        // A junction or a link to a folder is indexed as an entry, never entered.
        const bool isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        const std::int64_t size =
            isFolder ? 0 : static_cast<std::int64_t>((std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow);
        entries.push_back(WalkEntry{Ansi(data.cFileName), isFolder, size, ToFileTime(data.ftLastWriteTime).Seconds});
    } while (::FindNextFileW(find.get(), &data));
    return true;
}

}  // namespace platform
