#pragma once
// Byte streams: the body source of an HTTP response and the body of a request.
// Sizes and positions are 64-bit throughout.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>

namespace platform {

enum class SeekOrigin { Begin, Current, End };

class Stream {
public:
    virtual ~Stream() = default;
    // Reads up to `count` bytes; returns the number read (0 at the end) or a
    // negative number on a read error.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Moves the position; returns the new position, or -1 on failure.
    virtual std::int64_t Seek(std::int64_t offset, SeekOrigin origin) = 0;
    virtual std::int64_t Size() = 0;
    std::int64_t Position() { return Seek(0, SeekOrigin::Current); }
};

// A stream over a byte string: its own copy, or bytes shared with others
// (a kept file served to many requests at once) that it only reads.
class StringStream : public Stream {
public:
    explicit StringStream(std::string data) : data_(std::make_shared<const std::string>(std::move(data))) {}
    explicit StringStream(std::shared_ptr<const std::string> data) : data_(std::move(data)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (count <= 0 || pos_ >= Size()) return 0;
        const std::int64_t n = std::min<std::int64_t>(count, Size() - pos_);
        std::memcpy(buffer, data_->data() + pos_, static_cast<std::size_t>(n));
        pos_ += n;
        return n;
    }
    std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override {
        std::int64_t base = origin == SeekOrigin::Begin ? 0 : origin == SeekOrigin::Current ? pos_ : Size();
        if (base + offset < 0) return -1;
        pos_ = base + offset;
        return pos_;
    }
    std::int64_t Size() override { return static_cast<std::int64_t>(data_->size()); }

private:
    std::shared_ptr<const std::string> data_;
    std::int64_t pos_ = 0;
};

}  // namespace platform
