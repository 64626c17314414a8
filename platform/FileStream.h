#pragma once
// Read-only file stream. The file is opened so that others may read it but
// (where the host enforces sharing) not write it while it is open.

#include <cstdint>
#include <string>

#include "common/Exceptions.h"
#include "platform/Stream.h"

VIREON_DECLARE_ERROR(EFOpenError, Exception);

namespace platform {

class FileStream : public Stream {
public:
    // Throws EFOpenError when the file cannot be opened for reading.
    explicit FileStream(const std::string& path);
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
    std::int64_t Size() override;

private:
    int fd_ = -1;
};

}  // namespace platform
