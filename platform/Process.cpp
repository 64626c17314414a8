// The parts of Process.h written once for every host: the handle's ownership
// moves, and the path helpers by the host's PathRules.

#include "platform/Process.h"

#include <utility>

#include "platform/AsciiText.h"
#include "platform/PathRules.h"

namespace platform {

ProcessHandle::~ProcessHandle() {
    Close();
}

// Every field of the source returns to its empty state, so its destructor has no handle left to
// close. The output pipe does the same in its own move constructor.
ProcessHandle::ProcessHandle(ProcessHandle&& other) noexcept
    : handle_(std::exchange(other.handle_, -1)),
      pid_(std::exchange(other.pid_, 0)),
      child_(std::exchange(other.child_, false)),
      stdinPipe_(std::exchange(other.stdinPipe_, -1)),
      output_(std::move(other.output_)),
      exitCode_(std::exchange(other.exitCode_, -1)) {}

ProcessHandle& ProcessHandle::operator=(ProcessHandle&& other) noexcept {
    // Without this test, a self-assignment would close the very handle it is meant to keep.
    if (this != &other) {
        // Lets go of the old process handle and pipes before their values are overwritten and
        // lost.
        Close();
        handle_ = std::exchange(other.handle_, -1);
        pid_ = std::exchange(other.pid_, 0);
        child_ = std::exchange(other.child_, false);
        stdinPipe_ = std::exchange(other.stdinPipe_, -1);
        output_ = std::move(other.output_);
        exitCode_ = std::exchange(other.exitCode_, -1);
    }
    return *this;
}

OutputPipe ProcessHandle::TakeOutput() {
    // The move leaves output_ at -1, which is why a second call gets an empty pipe.
    return std::move(output_);
}

OutputPipe::~OutputPipe() {
    Close();
}

OutputPipe::OutputPipe(OutputPipe&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}

OutputPipe& OutputPipe::operator=(OutputPipe&& other) noexcept {
    if (this != &other) {
        Close();
        handle_ = std::exchange(other.handle_, -1);
    }
    return *this;
}

std::string ExecutableFileName(std::string_view baseName) {
    // The suffix is added unconditionally, so baseName must come without it.
    return std::string(baseName) + std::string(ExecutableSuffix);
}

std::string_view PathFileName(std::string_view path) {
    auto pos = path.find_last_of(PathSeparators);
    // A path that ends in a separator has an empty file name.
    if (pos != std::string_view::npos) return path.substr(pos + 1);
    // "C:name" is "name" in the drive's current folder.
    const bool drive = HasDriveLetters && path.size() >= 2 && path[1] == ':';
    return drive ? path.substr(2) : path;
}

std::string_view PathFolder(std::string_view path) {
    // "/usr/bin/env" gives "/usr/bin/"; a path without a separator, even "C:name", gives empty
    // text.
    auto pos = path.find_last_of(PathSeparators);
    return pos == std::string_view::npos ? std::string_view() : path.substr(0, pos + 1);
}

std::string JoinPath(std::string_view folder, std::string_view name) {
    std::string path(folder);
    // Added even when `folder` is empty or already ends in one: "/usr/bin/" and "env" give
    // "/usr/bin//env".
    path += PathSeparators.front();
    path += name;
    return path;
}

bool SameFileName(std::string_view a, std::string_view b) {
    // Compares text only: two different spellings of one path, such as a relative and a full one,
    // are not the same here.
    return FileNamesIgnoreCase ? SameAsciiText(a, b) : a == b;
}

}  // namespace platform
