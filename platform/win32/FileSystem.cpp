#include "platform/FileSystem.h"

#include <windows.h>

#include "platform/AsciiText.h"
#include "platform/win32/FileTimes.h"
#include "platform/win32/UniqueHandle.h"

namespace platform {
namespace {

struct FindCloser {
    void operator()(HANDLE find) const { ::FindClose(find); }
};

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// Whether `path` is `base` or lies below it; letter case does not count.
bool IsInside(const std::string& path, const std::string& base) {
    if (path.size() < base.size() || !SameAsciiText(std::string_view(path).substr(0, base.size()), base)) return false;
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

std::string RealPath(const std::string& path) {
    if (path.empty() || path.find('\0') != std::string::npos) return {};
    // Opening a folder needs backup semantics; the handle only names the file.
    UniqueHandle file(::CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!file) return {};
    char buffer[MAX_PATH * 4];
    DWORD length = ::GetFinalPathNameByHandleA(file.Get(), buffer, sizeof buffer, FILE_NAME_NORMALIZED);
    if (length == 0 || length >= sizeof buffer) return {};
    std::string real(buffer, length);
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
    if (path.find('\0') != std::string::npos) return std::nullopt;
    auto info = FindFile(path);
    if (!info) return std::nullopt;
    const std::string real = RealPath(path);
    const std::string base = RealPath(folder);
    if (real.empty() || base.empty() || !IsInside(real, base)) return std::nullopt;
    if (opened && !info->IsDirectory) {
        try {
            auto file = std::make_unique<FileStream>(real);
            *info = file->Facts();
            *opened = std::move(file);
        } catch (const EFOpenError&) {}
    }
    return info;
}

}  // namespace platform
