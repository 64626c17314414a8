#pragma once
// Read-only file stream. The file is opened so that others may read it but
// (where the host enforces sharing) not write it while it is open.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/Errors.h"
#include "platform/FileInfo.h"
#include "platform/Stream.h"

VIREON_DECLARE_ERROR(EFOpenError, Exception);

namespace platform {

class FileStream;
struct IoResult;
// Of SocketIo.h (its SocketHandle is an std::intptr_t).
IoResult SendFileSome(std::intptr_t socket, FileStream& file, std::int64_t count);

class FileStream : public Stream {
public:
    enum class Links { Follow, Refuse };
    // Throws EFOpenError when the file cannot be opened for reading, or is no
    // regular file. With Links::Refuse a path whose last name is a symbolic
    // link is refused as well.
    explicit FileStream(const std::string& path, Links links = Links::Follow);
    // The same where a missing file is an expected outcome: null when the
    // file cannot be opened, the reason (the text of EFOpenError) in
    // `failure` when given.
    static std::unique_ptr<FileStream> TryOpen(const std::string& path, Links links = Links::Follow,
                                               std::string* failure = nullptr);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    // Reads up to `count` bytes from `offset` without moving the position:
    // safe from another thread beside the owner's reads and sends. The
    // bytes read (0 at the end), -1 on failure.
    std::int64_t ReadAt(std::int64_t offset, void* buffer, std::int64_t count) const;
    // The length of the file as it was opened.
    std::int64_t Size() override;
    // The file's facts as it was opened.
    const FileInfo& Facts() const { return facts_; }

private:
    // An open host handle and its facts; only this class can make one.
    struct Opened {
        std::intptr_t handle;
        FileInfo facts;
    };

public:
    explicit FileStream(Opened opened) : handle_(opened.handle), facts_(opened.facts) {}

private:
    // Sends straight from the handle and moves the position on.
    friend IoResult SendFileSome(std::intptr_t socket, FileStream& file, std::int64_t count);

    std::intptr_t handle_ = -1;  // the host's file handle
    std::int64_t position_ = 0;
    FileInfo facts_;
};

}  // namespace platform
