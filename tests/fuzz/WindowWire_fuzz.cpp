// The message bus's wire format over arbitrary packets: a sent message is
// put together from a header and any split of its bytes into packets, a
// message whose packets do not fit its header is refused and never read
// beyond, and a window's record reads back what was written.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/WindowWire.h"
#include "tests/fuzz/FuzzCheck.h"

namespace {

using platform::WireMessageReader;
using Step = WireMessageReader::Step;

// The bytes are copied as they lie in memory, so a packet starts with the header exactly as the
// struct is laid out; callers then append message bytes or cut it short.
std::vector<std::uint8_t> HeaderPacket(const platform::WireSendHeader& header) {
    std::vector<std::uint8_t> packet(sizeof header);
    std::memcpy(packet.data(), &header, sizeof header);
    return packet;
}

// A message of arbitrary bytes, split at arbitrary places, comes out whole.
void CheckSplitMessage(FuzzedDataProvider& input) {
    // ConsumeBytes gives fewer bytes than asked when the input runs short, so everything below
    // counts with bytes.size().
    const std::vector<std::uint8_t> bytes = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 4096));
    platform::WireSendHeader header{};
    header.magic = platform::WireMagic;
    header.kind = platform::WireKindSend;
    header.message = input.ConsumeIntegral<std::uint32_t>();
    header.hasCopy = 1;
    header.copyTag = input.ConsumeIntegral<std::uint64_t>();
    header.copySize = static_cast<std::uint32_t>(bytes.size());
    std::vector<std::uint8_t> packet = HeaderPacket(header);
    // The first packet carries the header and `done` message bytes. With 10 bytes and done = 4,
    // the loop delivers the other 6; with done = 10 it is skipped and the first Take must already
    // answer Complete.
    std::size_t done = input.ConsumeIntegralInRange<std::size_t>(0, bytes.size());
    packet.insert(packet.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(done));
    WireMessageReader reader;
    Step step = reader.Take(packet.data(), packet.size());
    while (done < bytes.size()) {
        FUZZ_CHECK(step == Step::More);
        // The lower bound of 1 keeps the loop moving: a used-up input yields the minimum, so the
        // rest then goes out byte by byte.
        const std::size_t chunk = input.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - done);
        step = reader.Take(bytes.data() + done, chunk);
        done += chunk;
    }
    FUZZ_CHECK(step == Step::Complete);
    FUZZ_CHECK(reader.Data() == bytes);
    FUZZ_CHECK(reader.Header().copyTag == header.copyTag && reader.Header().message == header.message);
}

// Arbitrary packets: a complete message holds exactly the bytes announced.
void CheckArbitraryPackets(FuzzedDataProvider& input) {
    WireMessageReader reader;
    std::vector<std::uint8_t> first;
    if (input.ConsumeBool()) {
        platform::WireSendHeader header{};
        header.magic = platform::WireMagic;
        header.kind = platform::WireKindSend;
        // 2 is tried beside the usual 0 and 1; the size check below treats any non-zero value as
        // "has a copy".
        header.hasCopy = input.ConsumeIntegralInRange<std::uint32_t>(0, 2);
        header.copySize = input.ConsumeIntegralInRange<std::uint32_t>(0, 300);
        first = HeaderPacket(header);
        // This can shorten the header but not lengthen it, so the bytes of `more` may take the
        // place of its missing end.
        first.resize(input.ConsumeIntegralInRange<std::size_t>(0, sizeof header), 0);
    }
    std::vector<std::uint8_t> more = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 400));
    first.insert(first.end(), more.begin(), more.end());
    std::vector<std::uint8_t> received;
    Step step = reader.Take(first.data(), first.size());
    // `received` mirrors the payload the reader should hold: what follows the header in the first
    // packet, then every later packet whole. A first packet shorter than a header adds nothing.
    if (first.size() >= sizeof(platform::WireSendHeader))
        received.assign(first.begin() + sizeof(platform::WireSendHeader), first.end());
    // Drawing the length uses up input even when it comes out as 0, so the loop ends, and empty
    // packets are tried as well.
    while (step == Step::More && input.remaining_bytes() > 0) {
        const std::vector<std::uint8_t> packet = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 300));
        step = reader.Take(packet.data(), packet.size());
        received.insert(received.end(), packet.begin(), packet.end());
    }
    if (step == Step::Complete) {
        const platform::WireSendHeader& header = reader.Header();
        FUZZ_CHECK(header.magic == platform::WireMagic && header.kind == platform::WireKindSend);
        // Without a copy the data must be empty, whatever copySize announces.
        FUZZ_CHECK(reader.Data().size() == (header.hasCopy ? header.copySize : 0));
        FUZZ_CHECK(reader.Data() == received);
    }
    // Once decided, a reader takes nothing more.
    const std::uint8_t extra = 0;
    // After More the extra byte could rightly belong to the message, so the check is limited to a
    // reader that has completed or refused; it must repeat its answer.
    if (step != Step::More) FUZZ_CHECK(reader.Take(&extra, 1) == step);
}

// Goes both ways: a record made here must survive writing and reading, and arbitrary text that
// happens to parse must give the same fields after being written again.
void CheckRecords(FuzzedDataProvider& input) {
    platform::WindowRecord record;
    record.process = input.ConsumeIntegralInRange<std::uint32_t>(1, 0xFFFFFFFFu);
    record.className = input.ConsumeRandomLengthString(40);
    record.title = input.ConsumeRandomLengthString(80);
    const std::optional<platform::WindowRecord> back =
        platform::ParseWindowRecord(platform::FormatWindowRecord(record));
    FUZZ_CHECK(back && back->process == record.process && back->className == record.className &&
               back->title == record.title);

    const std::string text = input.ConsumeRemainingBytesAsString();
    // The fields are compared and not the text, since the input may be spelled differently from
    // what FormatWindowRecord writes.
    if (const auto parsed = platform::ParseWindowRecord(text)) {
        const auto again = platform::ParseWindowRecord(platform::FormatWindowRecord(*parsed));
        FUZZ_CHECK(again && again->process == parsed->process && again->className == parsed->className &&
                   again->title == parsed->title);
    }
    // The result is dropped: this call just runs the reply parser over arbitrary bytes.
    platform::ParseWireReply(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    // An empty input yields 0 and so checks an empty message, which the header alone must
    // complete.
    switch (input.ConsumeIntegralInRange(0, 2)) {
    case 0: CheckSplitMessage(input); break;
    case 1: CheckArbitraryPackets(input); break;
    default: CheckRecords(input); break;
    }
    return 0;
}
