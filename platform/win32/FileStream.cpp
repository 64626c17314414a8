#include "platform/FileStream.h"

#include <windows.h>

#include "platform/win32/FileTimes.h"

namespace platform {
namespace {

HANDLE AsHandle(std::intptr_t handle) {
    return reinterpret_cast<HANDLE>(handle);
}

// Opens a regular file for reading: the handle, or INVALID_HANDLE_VALUE with
// the reason in `failure`.
HANDLE OpenRegular(const std::string& path, FileStream::Links links, BY_HANDLE_FILE_INFORMATION& info,
                   std::string& failure) {
    // Others may read, rename or delete the file meanwhile, but not write it.
    DWORD flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN;
    if (links == FileStream::Links::Refuse) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                flags, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure = "Cannot open file \"" + path + "\". Error " + std::to_string(::GetLastError());
        return INVALID_HANDLE_VALUE;
    }
    const bool regular = ::GetFileInformationByHandle(file, &info) && ::GetFileType(file) == FILE_TYPE_DISK &&
                         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
    if (!regular) {
        ::CloseHandle(file);
        failure = "Cannot open file \"" + path + "\". Not a regular file";
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

FileInfo FactsOf(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileInfoOf(info.dwFileAttributes, info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime);
}

}  // namespace

FileStream::FileStream(const std::string& path, Links links) {
    BY_HANDLE_FILE_INFORMATION info{};
    std::string failure;
    HANDLE file = OpenRegular(path, links, info, failure);
    if (file == INVALID_HANDLE_VALUE) throw EFOpenError(failure);
    handle_ = reinterpret_cast<std::intptr_t>(file);
    facts_ = FactsOf(info);
}

std::unique_ptr<FileStream> FileStream::TryOpen(const std::string& path, Links links, std::string* failure) {
    BY_HANDLE_FILE_INFORMATION info{};
    std::string reason;
    HANDLE file = OpenRegular(path, links, info, reason);
    if (file == INVALID_HANDLE_VALUE) {
        if (failure) *failure = std::move(reason);
        return nullptr;
    }
    return std::make_unique<FileStream>(Opened{reinterpret_cast<std::intptr_t>(file), FactsOf(info)});
}

FileStream::~FileStream() {
    if (handle_ != -1) ::CloseHandle(AsHandle(handle_));
}

namespace {

// A synchronous read at an explicit offset: reads never depend on the file
// pointer, so a positional read from another thread cannot move a stream's.
std::int64_t ReadFrom(std::intptr_t handle, std::int64_t offset, void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    // One call reads at most what a DWORD counts.
    const DWORD want = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32);
    DWORD got = 0;
    if (!::ReadFile(AsHandle(handle), buffer, want, &got, &at)) return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return got;
}

}  // namespace

std::int64_t FileStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t got = ReadFrom(handle_, position_, buffer, count);
    if (got > 0) position_ += got;
    return got;
}

std::int64_t FileStream::ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const {
    return ReadFrom(handle_, offset, buffer, count);
}

std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin) {
    // The position is kept here (reads name their offset), so asking where
    // the stream stands costs no system call.
    if (origin == SeekOrigin::Current && offset == 0) return position_;
    if (origin == SeekOrigin::End) {
        LARGE_INTEGER size{};
        if (!::GetFileSizeEx(AsHandle(handle_), &size)) return -1;
        offset += size.QuadPart;
    }
    if (origin == SeekOrigin::Current) offset += position_;
    if (offset < 0) return -1;
    position_ = offset;
    return position_;
}

std::int64_t FileStream::Size() {
    // The length when the file was opened, which is what a response announces.
    return facts_.Size;
}

}  // namespace platform
