#include "platform/WholeFile.h"

#include <atomic>
#include <new>

#include <windows.h>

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

bool ReplaceWholeFile(const std::string& path, const std::string& content) {
    static std::atomic<unsigned> counter{0};
    const std::string temp =
        path + "." + std::to_string(::GetCurrentProcessId()) + "." + std::to_string(counter.fetch_add(1)) + ".tmp";
    UniqueHandle file(
        ::CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    bool ok = WriteAll(file.Get(), content) && ::FlushFileBuffers(file.Get());
    file.Reset();
    // MoveFileEx replaces the old file in one step; the temporary file already
    // holds everything.
    if (ok) ok = ::MoveFileExA(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
    if (!ok) ::DeleteFileA(temp.c_str());
    return ok;
}

}  // namespace platform
