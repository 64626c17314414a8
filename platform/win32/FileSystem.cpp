/*
 * Lists, finds, creates, touches and removes files and folders through the ANSI Win32 calls, and
 * reports a failed call in the return value. FindFileInside confines a lookup to a folder: it
 * looks the path up, resolves path and folder with RealPath, compares the two and opens the
 * resolved name. WriteNewFile takes its access list from OwnerOnlySecurity when just the owner may
 * read. No state is kept between calls, so another process may change the disk between two of
 * them.
 */
#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/AsciiText.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/OwnerOnlySecurity.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

// Find handles need FindClose, not CloseHandle. A unique_ptr treats just null as empty, so
// INVALID_HANDLE_VALUE must be ruled out before wrapping.
struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Whether `path` is `base` or lies below it; letter case does not count.
bool IsInside(const std::string& path, const std::string& base) {
    if (path.size() < base.size() || !SameAsciiText(std::string_view(path).substr(0, base.size()), base)) return false;
    // The next character must be a separator, or "C:\www2" would count as inside "C:\www"; a base
    // like "C:\" already ends in one. FindFileInside rules out an empty base beforehand.
    return path.size() == base.size() || IsSeparator(base.back()) || IsSeparator(path[base.size()]);
}

}  // namespace

std::vector<FolderEntry> ListFolder(const std::string& folder) {
    std::vector<FolderEntry> entries;
    std::string pattern = folder.empty() ? std::string(".") : folder;
    if (!IsSeparator(pattern.back())) pattern += '\\';
    pattern += '*';
    WIN32_FIND_DATAA data{};
    HANDLE first = ::FindFirstFileA(pattern.c_str(), &data);
    if (first == INVALID_HANDLE_VALUE) return entries;
    std::unique_ptr<void, FindCloser> find(first);
    do {
        const std::string name = data.cFileName;
        if (name == "." || name == "..") continue;
        const FileInfo info =
            FileInfoOf(data.dwFileAttributes, data.nFileSizeHigh, data.nFileSizeLow, data.ftLastWriteTime);
        entries.push_back(FolderEntry{name, info.IsDirectory, info.Size, info.LastWrite});
    } while (::FindNextFileA(find.get(), &data));
    return entries;
}

bool IsHiddenEntry(const std::string& path) {
    // Trailing separators go first so that the last name is tested: "a\.git\" gives ".git", hidden
    // by its dot without asking the system.
    std::string_view name = path;
    while (name.size() > 1 && IsSeparator(name.back())) name.remove_suffix(1);
    const std::size_t cut = name.find_last_of("\\/:");
    name = name.substr(cut == std::string_view::npos ? 0 : cut + 1);
    if (!name.empty() && name.front() == '.') return true;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_HIDDEN) != 0;
}

std::string RealPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    // Opening a folder needs backup semantics; the handle only names the file.
    UniqueHandle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return {};
    char buffer[MAX_PATH * 4];
    DWORD length = ::GetFinalPathNameByHandleA(file.Get(), buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    // A buffer that is too small yields the size needed instead of the length stored.
    if (length == 0 || length >= sizeof buffer) return {};
    std::string real(buffer, length);
    // The system's prefix is dropped to give an ordinary path: "\\?\C:\www" becomes "C:\www", and
    // "\\?\UNC\srv\share" becomes "\\srv\share".
    if (real.rfind("\\\\?\\UNC\\", 0) == 0)
        real = "\\\\" + real.substr(8);
    else if (real.rfind("\\\\?\\", 0) == 0)
        real.erase(0, 4);
    // A drive's root keeps its separator; nothing else has a trailing one.
    while (real.size() > 3 && IsSeparator(real.back())) real.pop_back();
    return real;
}

std::optional<PlainFileFacts> PlainFileBelow(const std::string&, const std::string&) {
    // A name is looked up without its file's identity here, so nothing is
    // taken as unchanged.
    return std::nullopt;
}

std::optional<FileInfo> FindFileInside(const std::string& path, const std::string& folder,
                                       std::unique_ptr<FileStream>* opened) {
    if (opened) opened->reset();
    // c_str() ends at the first null character, so the system would look up just the part before
    // it.
    if (path.find('\0') != std::string::npos) return std::nullopt;
    auto info = FindFile(path);
    if (!info) return std::nullopt;
    const std::string real = RealPath(path);
    const std::string base = RealPath(folder);
    if (real.empty() || base.empty() || !IsInside(real, base)) return std::nullopt;
    // Opening `real` keeps to the name that passed the comparison, and the facts then come from
    // the open handle. If opening fails, the looked-up info is still returned and `opened` stays
    // empty.
    if (opened && !info->IsDirectory) {
        try {
            auto file = std::make_unique<FileStream>(real);
            *info = file->Facts();
            *opened = std::move(file);
        } catch (const EFOpenError&) {}
    }
    return info;
}

bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The folder above first; a trailing separator names the same folder, and
    // a drive ("C:") is never made.
    std::size_t end = path.size();
    while (end > 0 && IsSeparator(path[end - 1])) --end;
    // For "C:\a\b\" end is 6 and cut 5, so the parent is "C:\a"; that one's parent, "C:", is a
    // drive and ends the recursion. A cut of 0 or 1 leaves no parent to make.
    std::size_t cut = end;
    while (cut > 0 && !IsSeparator(path[cut - 1])) --cut;
    if (cut > 1) {
        const std::string parent = path.substr(0, cut - 1);
        const bool drive = parent.size() == 2 && parent[1] == ':';
        if (!drive && !MakeFolders(parent)) return false;
    }
    if (::CreateDirectoryA(path.c_str(), nullptr)) return true;
    // Made meanwhile by someone else is as good.
    const DWORD now = ::GetFileAttributesA(path.c_str());
    return now != INVALID_FILE_ATTRIBUTES && (now & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool WriteNewFile(const std::string& path, const std::string& content, FileReaders readers) {
    OwnerOnlySecurity ownerOnly;
    SECURITY_ATTRIBUTES* security = readers == FileReaders::OwnerOnly ? ownerOnly.Attributes() : nullptr;
    // Fails rather than create the file with default access.
    if (readers == FileReaders::OwnerOnly && !security) return false;
    bool ok = false;
    {
        UniqueHandle file(
            ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, security, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file) return false;
        DWORD written = 0;
        ok = content.empty() ||
             (::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
              written == content.size());
    }
    // The file was opened without sharing, so the block above must close it before a partial file
    // can be deleted. A file that existed before is not touched: CREATE_NEW fails and returns
    // earlier.
    if (!ok) ::DeleteFileA(path.c_str());
    return ok;
}

bool RemoveFile(const std::string& path) {
    // A file that is already gone counts as removed.
    return ::DeleteFileA(path.c_str()) || ::GetLastError() == ERROR_FILE_NOT_FOUND;
}

bool TouchFile(const std::string& path) {
    // Opened for its attributes only: readers and writers may go on.
    UniqueHandle file(::CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    return ::SetFileTime(file.Get(), nullptr, nullptr, &now) != 0;
}

}  // namespace platform
