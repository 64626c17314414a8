// SPDX-License-Identifier: GPL-3.0-or-later
#include "quarnel/content/ExtractFrames.h"

namespace quarnel::content {
namespace {

// Turns requests and answers into bytes and back, keeping no state between calls. A part is a
// four-byte length and then its bytes; a request is one byte and one part, an answer one byte and
// two parts. The decoders hold each length against its limit, and DecodeAnswer starts from the
// first byte on each call, so a caller can add bytes and ask again while it gives Incomplete.
void AppendLength(std::string& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((value >> shift) & 0xFF));
}

// Needs four bytes from `at` on. The bytes 2C 01 00 00 give 300; the cast to unsigned char keeps
// bytes above 7F from being sign-extended.
std::uint32_t LengthAt(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

void AppendPart(std::string& out, std::string_view part) {
    AppendLength(out, static_cast<std::uint32_t>(part.size()));
    out.append(part);
}

// The part that starts at `at` (its length first) and where the next one
// starts; nullopt while it has not all arrived.
struct Part {
    std::string_view Bytes;
    std::size_t End;
};
std::optional<Part> PartAt(std::string_view bytes, std::size_t at) {
    if (bytes.size() < at + 4) return std::nullopt;
    const std::uint64_t size = LengthAt(bytes, at);
    // The check above keeps this subtraction from wrapping.
    if (bytes.size() - (at + 4) < size) return Part{{}, at + 4 + size};  // End tells the length to come
    return Part{bytes.substr(at + 4, size), at + 4 + size};
}

}  // namespace

std::string EncodeRequest(RequestKind kind, std::string_view payload) {
    std::string out(1, static_cast<char>(kind));
    AppendPart(out, payload);
    return out;
}

std::optional<RequestHead> DecodeRequestHead(std::string_view head) {
    if (head.size() != RequestHeadSize) return std::nullopt;
    const auto kind = static_cast<RequestKind>(head[0]);
    if (kind != RequestKind::Extract && kind != RequestKind::Crash && kind != RequestKind::Hang) return std::nullopt;
    const std::uint32_t size = LengthAt(head, 1);
    if (size > MaxRequestPayload) return std::nullopt;
    return RequestHead{kind, size};
}

std::string EncodeAnswer(const extract::ExtractResult& result) {
    std::string out(1, static_cast<char>(result.Status));
    // Cut to MaxReason, since DecodeAnswer takes a longer reason for garbage.
    AppendPart(out, result.Reason.size() > MaxReason ? std::string_view(result.Reason).substr(0, MaxReason)
                                                     : std::string_view(result.Reason));
    AppendPart(out, result.Text);
    return out;
}

AnswerFrame DecodeAnswer(std::string_view bytes, std::size_t maxText, extract::ExtractResult& result) {
    using extract::ExtractStatus;
    if (bytes.empty()) return AnswerFrame::Incomplete;
    const auto status = static_cast<unsigned char>(bytes[0]);
    if (status > static_cast<unsigned char>(ExtractStatus::Failed)) return AnswerFrame::Garbage;
    const std::optional<Part> reason = PartAt(bytes, 1);
    if (!reason) return AnswerFrame::Incomplete;
    // The status and the length take 5 bytes: a reason of 10 bytes has End 15. Tested before
    // arrival, so that an oversized length is refused at once, not waited for.
    if (reason->End - 5 > MaxReason) return AnswerFrame::Garbage;
    if (reason->End > bytes.size()) return AnswerFrame::Incomplete;
    const std::optional<Part> text = PartAt(bytes, reason->End);
    if (!text) return AnswerFrame::Incomplete;
    if (text->End - reason->End - 4 > maxText) return AnswerFrame::Garbage;
    if (text->End > bytes.size()) return AnswerFrame::Incomplete;
    if (text->End < bytes.size()) return AnswerFrame::Garbage;
    // The result is written only here, so any outcome but Whole leaves it untouched.
    result.Status = static_cast<ExtractStatus>(status);
    result.Reason.assign(reason->Bytes);
    result.Text.assign(text->Bytes);
    return AnswerFrame::Whole;
}

}  // namespace quarnel::content
