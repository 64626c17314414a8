#pragma once
// Where a response is written to. Errors never raise: every send leaves a
// last-error code (0 = none). A connected TcpSocket is one sink; StringSink
// keeps the bytes in memory.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "platform/LineSource.h"

namespace platform {

class FileStream;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Sends everything, or fails with an error code.
    virtual void SendBuffer(const void* data, std::size_t size) = 0;
    void SendString(std::string_view text) { SendBuffer(text.data(), text.size()); }
    virtual int LastError() const = 0;
    // Whether SendFile hands a file's bytes to the system without reading
    // them here.
    virtual bool SendsFiles() const { return false; }
    // Only where SendsFiles(): sends `count` bytes of the file from its
    // position on and moves the position past them. Returns the count sent;
    // fewer when the file ended early or the send failed (an error code).
    virtual std::int64_t SendFile(FileStream& file, std::int64_t count) {
        (void)file;
        (void)count;
        return 0;
    }
};

// Appends what is sent to Data(). With a capacity it takes that many bytes
// and then fails like a connection the peer has dropped.
class StringSink final : public ByteSink {
public:
    explicit StringSink(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_(capacity) {}

    void SendBuffer(const void* data, std::size_t size) override {
        lastError_ = 0;
        const std::size_t room = capacity_ - data_.size();
        data_.append(static_cast<const char*>(data), size < room ? size : room);
        if (size > room) lastError_ = ErrClosed;
        ++sends_;
    }
    int LastError() const override { return lastError_; }
    const std::string& Data() const { return data_; }
    // How many sends were asked for (each would be one system call or more).
    int Sends() const { return sends_; }

private:
    std::string data_;
    std::size_t capacity_;
    int lastError_ = 0;
    int sends_ = 0;
};

}  // namespace platform
