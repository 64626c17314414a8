/*
 * Checks and decodes what arrives from another process as plain bytes, and writes the record text.
 * For a sent message, Take hands the first packet to TakeHeader and later ones to TakeData until
 * the announced bytes are there or a packet does not fit. Record texts are parsed front to back by
 * helpers that share one position, each leaving it just past the field it consumed.
 */
#include "platform/linux/WindowWire.h"

#include <cstring>

namespace platform {

namespace {

bool ParseNumber(const std::string& text, std::size_t& pos, std::uint64_t& value) {
    std::size_t end = text.find('\n', pos);
    // Nineteen digits at most: 9999999999999999999 still fits 64 bits, so the sum below cannot
    // wrap.
    if (end == std::string::npos || end == pos || end - pos > 19) return false;
    value = 0;
    for (std::size_t i = pos; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(text[i] - '0');
    }
    pos = end + 1;
    return true;
}

bool ParseCounted(const std::string& text, std::size_t& pos, std::string& value) {
    std::uint64_t length = 0;
    if (!ParseNumber(text, pos, length)) return false;
    // Comparing with the bytes left comes first, so that pos + length cannot wrap. The closing
    // line feed must exist too: "5\nHello\n" passes, "5\nHello" does not.
    if (length > text.size() - pos || pos + length >= text.size() || text[pos + length] != '\n') return false;
    value = text.substr(pos, length);
    pos += length + 1;
    return true;
}

}  // namespace

WireMessageReader::Step WireMessageReader::Take(const std::uint8_t* packet, std::size_t size) {
    // An outcome is final: later packets change neither the data nor the step.
    if (step_ != Step::More) return step_;
    step_ = started_ ? TakeData(packet, size) : TakeHeader(packet, size);
    started_ = true;
    return step_;
}

WireMessageReader::Step WireMessageReader::TakeHeader(const std::uint8_t* packet, std::size_t size) {
    if (size < sizeof header_) return Step::Refused;
    std::memcpy(&header_, packet, sizeof header_);
    if (header_.magic != WireMagic || header_.kind != WireKindSend) return Step::Refused;
    const std::size_t first = size - sizeof header_;
    if (!header_.hasCopy) return first == 0 ? Step::Complete : Step::Refused;
    if (first > header_.copySize) return Step::Refused;
    data_.assign(packet + sizeof header_, packet + size);
    // With the 48-byte header, a 65536-byte first packet brings 65488 data bytes; if copySize is
    // 100000, the step is More and 34512 bytes are still due.
    return data_.size() == header_.copySize ? Step::Complete : Step::More;
}

WireMessageReader::Step WireMessageReader::TakeData(const std::uint8_t* packet, std::size_t size) {
    // Data is still short of copySize whenever this runs, so the subtraction cannot wrap. An empty
    // packet is refused because it would bring the message no further.
    if (size == 0 || size > header_.copySize - data_.size()) return Step::Refused;
    data_.insert(data_.end(), packet, packet + size);
    return data_.size() == header_.copySize ? Step::Complete : Step::More;
}

std::optional<std::int64_t> ParseWireReply(const std::uint8_t* packet, std::size_t size) {
    WireReplyHeader reply{};
    if (size != sizeof reply) return std::nullopt;
    std::memcpy(&reply, packet, sizeof reply);
    if (reply.magic != WireMagic || reply.kind != WireKindReply) return std::nullopt;
    return reply.result;
}

std::string FormatWindowRecord(const WindowRecord& record) {
    std::string text = "VWM1\n" + std::to_string(record.process) + "\n";
    text += std::to_string(record.className.size()) + "\n" + record.className + "\n";
    text += std::to_string(record.title.size()) + "\n" + record.title + "\n";
    return text;
}

std::optional<WindowRecord> ParseWindowRecord(const std::string& text) {
    // A text shorter than the mark compares unequal, so position 5 is valid afterwards.
    if (text.compare(0, 5, "VWM1\n") != 0) return std::nullopt;
    std::size_t pos = 5;
    std::uint64_t process = 0;
    WindowRecord record;
    // Zero is refused because WindowProcess returns it for "no such window"; the upper bound keeps
    // the cast below from cutting digits off.
    if (!ParseNumber(text, pos, process) || process == 0 || process > 0xFFFFFFFFu) return std::nullopt;
    if (!ParseCounted(text, pos, record.className)) return std::nullopt;
    if (!ParseCounted(text, pos, record.title)) return std::nullopt;
    record.process = static_cast<std::uint32_t>(process);
    return record;
}

}  // namespace platform
