// SPDX-License-Identifier: GPL-3.0-or-later
#include "server/files/CrcWorker.h"

#include <algorithm>
#include <utility>

#include "server/files/ZipStream.h"

namespace {

// Read at once: small enough to stay in the processor's cache for the CRC.
constexpr std::int64_t PieceSize = 256 * 1024;
// The worker's stack: its buffer is on the heap.
constexpr std::size_t StackBytes = 64 * 1024;

}  // namespace

TCrcWorker::~TCrcWorker() {
    {
        // The flag is set under the lock, so that Work cannot miss it between testing its
        // condition and going to sleep.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        runs_.clear();
    }
    changed_.notify_all();
    thread_.Join();
}

void TCrcWorker::Begin(std::uint32_t crc) {
    std::lock_guard<std::mutex> lock(mutex_);
    crc_ = crc;
    failed_ = false;
}

void TCrcWorker::Add(const platform::FileStream& file, std::int64_t offset, std::int64_t count) {
    if (!StartThread()) {
        // No worker exists on this path, so crc_ and buffer_ are used without the lock.
        if (!Count({&file, offset, count}, crc_)) failed_ = true;
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        runs_.push_back({&file, offset, count});
    }
    changed_.notify_all();
}

bool TCrcWorker::Idle(std::function<void()> wake) {
    // Testing the queue and storing `wake` under one lock keeps the worker from emptying the queue
    // in between, which would leave `wake` uncalled.
    std::lock_guard<std::mutex> lock(mutex_);
    if (runs_.empty()) return true;
    wake_ = std::move(wake);
    return false;
}

std::optional<std::uint32_t> TCrcWorker::Take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return runs_.empty(); });
    wake_ = nullptr;
    if (failed_) return std::nullopt;
    return crc_;
}

bool TCrcWorker::StartThread() {
    // The start is tried once; if it fails, every later run is counted in Add too, so the two ways
    // never mix.
    if (!std::exchange(threadTried_, true)) thread_.Start([this] { Work(); }, StackBytes);
    return thread_.Joinable();
}

void TCrcWorker::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stopping_ || !runs_.empty(); });
        if (stopping_) return;
        // The run stays queued while counted, so that waiting for an empty
        // queue waits for it too; only this thread takes runs off.
        const Run run = runs_.front();
        std::uint32_t crc = crc_;
        lock.unlock();
        const bool whole = Count(run, crc);
        lock.lock();
        // Must come before pop_front: the destructor has already cleared the queue.
        if (stopping_) return;
        crc_ = crc;
        if (!whole) failed_ = true;
        runs_.pop_front();
        if (!runs_.empty()) continue;
        changed_.notify_all();
        if (std::function<void()> wake = std::exchange(wake_, nullptr)) {
            // Called without the lock, because `wake` may call back into Idle or Take, which lock
            // the same mutex.
            lock.unlock();
            wake();
            lock.lock();
        }
    }
}

bool TCrcWorker::Count(const Run& run, std::uint32_t& crc) {
    if (buffer_.empty()) buffer_.resize(static_cast<std::size_t>(PieceSize));
    for (std::int64_t done = 0; done < run.Count;) {
        // A read may return less than asked, so the loop goes on from what came; a run of 600 KiB
        // takes at least three reads (256, 256 and 88). Zero or less before the end means the run
        // is not whole.
        const std::int64_t n =
            run.File->ReadAt(run.Offset + done, buffer_.data(), std::min(PieceSize, run.Count - done));
        if (n <= 0) return false;
        crc = TZipStream::Crc32(crc, buffer_.data(), static_cast<std::size_t>(n));
        done += n;
    }
    return true;
}
