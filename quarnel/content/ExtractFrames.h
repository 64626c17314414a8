// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The bytes between quarnel and its extraction process: a request is a kind
// and a payload (the path of a document), an answer is an extraction's
// status, reason and text, each part with its length before it (32 bits,
// little endian), so that any bytes pass. The answers come from a process
// that reads hostile documents: everything in them is checked. Values only;
// any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "quarnel/extract/ExtractTypes.h"

namespace quarnel::content {

enum class RequestKind : char {
    Extract = 'X',
    // For the tests of the process's supervision: the process ends at once
    // as a crash would, or never answers. Nothing a document can cause.
    Crash = 'C',
    Hang = 'H',
};

// The kind and the payload's length come first.
constexpr std::size_t RequestHeadSize = 5;
// A path longer than this is no request.
constexpr std::uint32_t MaxRequestPayload = 64 * 1024;
// A reason longer than this makes an answer garbage.
constexpr std::uint32_t MaxReason = 4096;

std::string EncodeRequest(RequestKind kind, std::string_view payload);

struct RequestHead {
    RequestKind Kind;
    std::uint32_t PayloadSize;
};
// The head of a request; nullopt for an unknown kind or an oversized payload.
std::optional<RequestHead> DecodeRequestHead(std::string_view head);

std::string EncodeAnswer(const extract::ExtractResult& result);

enum class AnswerFrame { Incomplete, Whole, Garbage };
// Reads one answer from what has arrived so far. Whole only when `bytes` is
// exactly one answer (nothing is sent before a request is answered); Garbage
// for a status it does not know, a reason over MaxReason, a text over
// maxText, or bytes beyond the answer.
AnswerFrame DecodeAnswer(std::string_view bytes, std::size_t maxText, extract::ExtractResult& result);

}  // namespace quarnel::content
