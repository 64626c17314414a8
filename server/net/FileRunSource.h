#pragma once
// IFileRunSource: a stream body whose bytes are, in parts, runs of a file's
// bytes that the host may send by itself (sendfile) instead of reading them
// through the stream: an archive of stored files, say, whose headers come from
// memory and whose entries' bodies come straight from the files.
//
// The body pump asks for the next run only when it has taken every byte the
// stream made before it; between NextFileRun and FileRunSent the stream is
// not read.

#include <cstdint>
#include <functional>

#include "platform/FileStream.h"

class IFileRunSource {
public:
    struct Run {
        platform::FileStream* File = nullptr;  // null: the next bytes are to be read
        std::int64_t Count = 0;                // bytes of File from its position
    };

    virtual ~IFileRunSource() = default;
    // The run the stream's next bytes are, if they come from a file.
    virtual Run NextFileRun() = 0;
    // `bytes` (at most the run's Count) of that run were sent from the file,
    // whose position moved past them.
    virtual void FileRunSent(std::int64_t bytes) = 0;
    // Whether the stream's next bytes (read or run) can be had without
    // waiting. If not, `wake` is called once, from any thread, when they can.
    virtual bool Ready(std::function<void()> /*wake*/) { return true; }
};
