// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Test support for zip archives: items over memory, a stream that claims
// more than it gives or fails, and reading a whole archive.

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/Stream.h"
#include "server/files/ZipStream.h"

namespace ziptest {

// A file that says it has `claimed` bytes but gives `data` and then ends
// (it shrank), or fails after `data` when `fails`.
class ShortStream : public platform::Stream {
public:
    ShortStream(std::string data, std::int64_t claimed, bool fails)
        : data_(std::move(data)), claimed_(claimed), fails_(fails) {}
    std::int64_t Read(void* buffer, std::int64_t count) override {
        if (at_ == data_.size()) return fails_ ? -1 : 0;
        const std::size_t n = std::min(static_cast<std::size_t>(count), data_.size() - at_);
        data_.copy(static_cast<char*>(buffer), n, at_);
        at_ += n;
        return static_cast<std::int64_t>(n);
    }
    std::int64_t Seek(std::int64_t, platform::SeekOrigin) override { return -1; }
    std::int64_t Size() override { return claimed_; }

private:
    std::string data_;
    std::size_t at_ = 0;
    std::int64_t claimed_;
    bool fails_;
};

// Files by source name; a source missing from the map cannot be opened.
// "short:<n>:<data>" shrinks from n bytes to data, "fail:<data>" fails after data.
inline TZipOpener MemoryOpener(std::map<std::string, std::string> files) {
    return [files = std::move(files)](const std::string& source) {
        TZipOpened opened;
        opened.Modified = 1700000000;
        const auto it = files.find(source);
        if (it == files.end()) return opened;
        const std::string& data = it->second;
        if (source.starts_with("short:"))
            opened.Stream = std::make_unique<ShortStream>(data, static_cast<std::int64_t>(data.size()) + 100, false);
        else if (source.starts_with("fail:"))
            opened.Stream = std::make_unique<ShortStream>(data, static_cast<std::int64_t>(data.size()) + 100, true);
        else
            opened.Stream = std::make_unique<platform::StringStream>(data);
        return opened;
    };
}

inline TZipItem File(const std::string& name, const std::string& source = {}) {
    return TZipItem{source.empty() ? name : source, name, false, 0};
}
inline TZipItem Folder(const std::string& name) {
    return TZipItem{{}, name, true, 1600000000};
}
// A file of a list that gives every size: the length known up front.
inline TZipItem Sized(const std::string& name, std::int64_t size, const std::string& source = {}) {
    TZipItem item = File(name, source);
    item.Size = size;
    return item;
}

// The whole archive read in pieces of `piece` bytes; "" plus `failed` when
// a read fails (then with what came before).
inline std::string ReadAll(platform::Stream& stream, std::size_t piece, bool* failed = nullptr) {
    std::string all, buffer(piece, '\0');
    for (;;) {
        const std::int64_t n = stream.Read(buffer.data(), static_cast<std::int64_t>(piece));
        if (n < 0 && failed) *failed = true;
        if (n <= 0) return all;
        all.append(buffer, 0, static_cast<std::size_t>(n));
    }
}

}  // namespace ziptest
