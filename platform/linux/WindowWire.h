#pragma once
// The wire format of the Linux message bus (winmsg.cpp), free of sockets so
// that it can be checked on bytes alone: the packets of a sent message and
// its reply, and the record file that names a window.
//
// A sent message is a header packet, carrying as much of the WM_COPYDATA
// bytes as fits, followed by packets with the rest of the bytes. Both ends
// run on the same machine, so native byte order is fine.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

constexpr std::uint32_t WireMagic = 0x31574D56;  // "VMW1"
constexpr std::uint32_t WireKindSend = 1;
constexpr std::uint32_t WireKindReply = 2;
constexpr std::size_t WirePacketSize = 65536;  // largest packet on the wire

struct WireSendHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    std::uint32_t message;
    std::uint32_t hasCopy;
    std::uint64_t wParam;
    std::int64_t lParam;
    std::uint64_t copyTag;
    std::uint32_t copySize;
    std::uint32_t reserved;
};

struct WireReplyHeader {
    std::uint32_t magic;
    std::uint32_t kind;
    std::int64_t result;
};

// Puts one sent message together from its packets as they arrive. A message
// whose packets do not fit its header (a short or foreign header, bytes
// beyond the announced size, bytes where none are announced) is refused.
class WireMessageReader {
public:
    enum class Step { More, Complete, Refused };

    // The next packet; after Complete or Refused no packet is taken.
    Step Take(const std::uint8_t* packet, std::size_t size);

    const WireSendHeader& Header() const { return header_; }
    // The WM_COPYDATA bytes: exactly Header().copySize of them once complete.
    const std::vector<std::uint8_t>& Data() const { return data_; }

private:
    Step TakeHeader(const std::uint8_t* packet, std::size_t size);
    Step TakeData(const std::uint8_t* packet, std::size_t size);

    WireSendHeader header_{};
    std::vector<std::uint8_t> data_;
    bool started_ = false;
    Step step_ = Step::More;
};

// The reply packet's result; nullopt for anything but a whole reply.
std::optional<std::int64_t> ParseWireReply(const std::uint8_t* packet, std::size_t size);

// The record file of a window: its owning process, class and title.
struct WindowRecord {
    std::uint32_t process = 0;
    std::string className;
    std::string title;
};

std::string FormatWindowRecord(const WindowRecord& record);
// nullopt for a text that no FormatWindowRecord wrote (bytes after a
// complete record do not count).
std::optional<WindowRecord> ParseWindowRecord(const std::string& text);

}  // namespace platform
