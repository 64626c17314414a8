// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ExtractService.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <optional>

#include "platform/FileStream.h"
#include "platform/Process.h"
#include "platform/WorkerProcess.h"
#include "quarnel/content/ExtractFrames.h"
#include "quarnel/extract/Extract.h"

namespace quarnel::content {
namespace {

using extract::DocumentKind;
using extract::ExtractResult;
using extract::ExtractStatus;

ExtractResult Failure(std::string reason) {
    return {{}, ExtractStatus::Failed, std::move(reason)};
}

// Exactly `size` bytes of `in`; nullopt when it ends first.
std::optional<std::string> ReadExactly(std::FILE* in, std::size_t size) {
    std::string bytes(size, '\0');
    if (size > 0 && std::fread(bytes.data(), 1, size, in) != size) return std::nullopt;
    return bytes;
}

// Whether the beginning of a document of this kind gives its beginning's
// text (a container's directory may lie anywhere).
bool ReadsFromTheBeginning(DocumentKind kind) {
    return kind != DocumentKind::ZipDocument && kind != DocumentKind::Pdf;
}

// Plain text and Markdown give about a byte of text for each byte read (two
// for each three of UTF-16), so reading past twice the text that is kept
// only costs time: a log of gigabytes named .txt is read as far as needed.
extract::ExtractLimits LimitsFor(DocumentKind kind, extract::ExtractLimits limits) {
    if (kind == DocumentKind::PlainText || kind == DocumentKind::Markdown)
        limits.MaxInput = std::min(limits.MaxInput, 2 * limits.MaxOutput);
    return limits;
}

// One more byte than the limit is read, so that the extractor sees the
// document is larger and says so.
std::string ReadBeginning(platform::FileStream& file, std::size_t maxInput) {
    const std::int64_t size = file.Size();
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::int64_t>(size, static_cast<std::int64_t>(maxInput) + 1));
    std::string bytes(want, '\0');
    std::size_t got = 0;
    while (got < want) {
        const std::int64_t n = file.Read(bytes.data() + got, static_cast<std::int64_t>(want - got));
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    bytes.resize(got);
    return bytes;
}

ExtractResult Answer(const RequestHead& head, const std::string& payload, std::FILE* in,
                     const extract::ExtractLimits& limits) {
    switch (head.Kind) {
    case RequestKind::Crash: std::abort();
    case RequestKind::Hang:
        // Never answers; ends with its input, when quarnel has gone.
        while (std::fgetc(in) != EOF) {}
        std::exit(0);
    case RequestKind::Extract: break;
    }
    try {
        return ExtractFile(payload, limits);
    } catch (const std::bad_alloc&) {
        return Failure("out of memory");
    } catch (const std::exception& e) {
        return Failure(e.what());
    }
}

}  // namespace

int RunExtractService() {
    platform::BinaryStandardStreams();
    platform::LowerOwnPriority();
    platform::LimitOwnMemory(ExtractServiceMemory);
    return ServeRequests(stdin, stdout, extract::ExtractLimits{});
}

int ServeRequests(std::FILE* in, std::FILE* out, const extract::ExtractLimits& limits) {
    for (;;) {
        const std::optional<std::string> headBytes = ReadExactly(in, RequestHeadSize);
        if (!headBytes) return 0;
        const std::optional<RequestHead> head = DecodeRequestHead(*headBytes);
        if (!head) return 1;
        const std::optional<std::string> payload = ReadExactly(in, head->PayloadSize);
        if (!payload) return 1;
        const std::string answer = EncodeAnswer(Answer(*head, *payload, in, limits));
        if (std::fwrite(answer.data(), 1, answer.size(), out) != answer.size() || std::fflush(out) != 0) return 1;
    }
}

ExtractResult ExtractFile(const std::string& path, const extract::ExtractLimits& limits) {
    std::string failure;
    std::unique_ptr<platform::FileStream> file =
        platform::FileStream::TryOpen(path, platform::FileStream::Links::Refuse, &failure);
    if (!file) return Failure("cannot open: " + failure);
    const std::string_view name = platform::PathFileName(path);
    const DocumentKind kind = extract::DetectKind({}, name);
    if (file->Size() > static_cast<std::int64_t>(limits.MaxInput) && !ReadsFromTheBeginning(kind))
        return Failure("document larger than the input limit");
    const extract::ExtractLimits read = LimitsFor(kind, limits);
    return extract::ExtractText(ReadBeginning(*file, read.MaxInput), name, read);
}

}  // namespace quarnel::content
