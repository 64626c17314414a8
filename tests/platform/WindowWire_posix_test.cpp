// The Linux message bus's wire format on bytes alone: a sent message put
// together from its packets, the packets refused, the reply and the record
// of a window.

#include "platform/linux/WindowWire.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace platform {
namespace {

using Step = WireMessageReader::Step;
using Bytes = std::vector<std::uint8_t>;

// A valid header for a message with copy data, announcing `size` bytes; the refusal tests spoil
// one field of it at a time. wParam and copyTag hold distinctive values, so a reassembled header
// can be checked against them.
WireSendHeader CopyHeader(std::uint32_t size) {
    WireSendHeader header{};
    header.magic = WireMagic;
    header.kind = WireKindSend;
    header.message = 0x4A;
    header.hasCopy = 1;
    header.wParam = 77;
    header.copyTag = 0x00FF99FF;
    header.copySize = size;
    return header;
}

Bytes Packet(const WireSendHeader& header, const std::string& data = "") {
    // The header's raw bytes come first and the data directly behind them; without data the packet
    // is the header alone.
    Bytes packet(sizeof header + data.size());
    std::memcpy(packet.data(), &header, sizeof header);
    std::copy(data.begin(), data.end(), packet.begin() + sizeof header);
    return packet;
}

Bytes Of(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// Feeds the packets in turn, as long as the reader asks for more.
Step Feed(WireMessageReader& reader, const std::vector<Bytes>& packets) {
    Step step = Step::More;
    // The result is the answer to the last packet; an empty list leaves it at More.
    for (const Bytes& packet : packets) step = reader.Take(packet.data(), packet.size());
    return step;
}

TEST(WindowWire, MessageFromItsPackets) {
    const std::string text = "{\"cmd\":69633}";
    // The 13 bytes arrive with the header, in one packet behind it, or cut into 3 + 5 + 5, so the
    // result must not depend on where the packets split.
    const std::vector<std::vector<Bytes>> splits = {
        {Packet(CopyHeader(13), text)},
        {Packet(CopyHeader(13)), Of(text)},
        {Packet(CopyHeader(13), "{\"c"), Of("md\":6"), Of("9633}")},
    };
    for (const auto& packets : splits) {
        WireMessageReader reader;
        EXPECT_EQ(Feed(reader, packets), Step::Complete) << packets.size();
        EXPECT_EQ(reader.Data(), Of(text));
        EXPECT_EQ(reader.Header().wParam, 77u);
        EXPECT_EQ(reader.Header().copyTag, 0x00FF99FFu);
    }
    // Without copy data the header alone completes the message.
    WireSendHeader plain = CopyHeader(0);
    plain.hasCopy = 0;
    WireMessageReader reader;
    EXPECT_EQ(Feed(reader, {Packet(plain)}), Step::Complete);
    EXPECT_TRUE(reader.Data().empty());
}

TEST(WindowWire, PacketsThatDoNotFitTheHeaderAreRefused) {
    // The announced size matches the one byte sent along, so only the magic can cause the refusal.
    WireSendHeader foreign = CopyHeader(1);
    foreign.magic = 0x12345678;
    WireSendHeader reply = CopyHeader(1);
    reply.kind = WireKindReply;
    WireSendHeader noCopy = CopyHeader(0);
    noCopy.hasCopy = 0;
    const Bytes whole = Packet(CopyHeader(1), "x");
    // The last two cases fail at their second packet: 1 + 3 bytes exceed the announced 3, and an
    // empty packet comes while 2 bytes are still missing.
    const struct {
        const char* name;
        std::vector<Bytes> packets;
    } cases[] = {
        {"short header", {Bytes(whole.begin(), whole.begin() + 20)}},
        {"foreign magic", {Packet(foreign, "x")}},
        {"a reply", {Packet(reply, "x")}},
        {"bytes without WM_COPYDATA", {Packet(noCopy, "x")}},
        {"more bytes than announced at once", {Packet(CopyHeader(1), "xy")}},
        {"more bytes than announced later", {Packet(CopyHeader(3), "x"), Of("yzw")}},
        {"an empty packet", {Packet(CopyHeader(3), "x"), Bytes()}},
    };
    for (const auto& c : cases) {
        WireMessageReader reader;
        EXPECT_EQ(Feed(reader, c.packets), Step::Refused) << c.name;
        // Decided: nothing more is taken.
        EXPECT_EQ(reader.Take(whole.data(), whole.size()), Step::Refused) << c.name;
    }
}

TEST(WindowWire, Reply) {
    const WireReplyHeader reply{WireMagic, WireKindReply, -5};
    Bytes packet(sizeof reply);
    std::memcpy(packet.data(), &reply, sizeof reply);
    EXPECT_EQ(ParseWireReply(packet.data(), packet.size()), -5);
    EXPECT_FALSE(ParseWireReply(packet.data(), packet.size() - 1));
    // Changes the kind but keeps the size and the magic, so a send is refused as a reply on its
    // kind alone.
    packet[4] = WireKindSend;
    EXPECT_FALSE(ParseWireReply(packet.data(), packet.size()));
}

TEST(WindowWire, Records) {
    // The line break in the title shows that the stored lengths, not the line ends, delimit the
    // texts.
    const WindowRecord record{4242, "TPUtilWindow", "QX_Quarnel_RPC_Server\nwith a line break"};
    const std::string text = FormatWindowRecord(record);
    const auto back = ParseWindowRecord(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->process, 4242u);
    EXPECT_EQ(back->className, record.className);
    EXPECT_EQ(back->title, record.title);
    EXPECT_TRUE(ParseWindowRecord(text + "anything after"));
    // Each text breaks one rule: 4294967296 is one more than 32 bits hold, and a class length of 5
    // swallows "ab\n0\n", which leaves no title length. The sixth lacks only its final line break.
    for (const std::string bad :
         {"", "VWM2\n1\n0\n\n0\n\n", "VWM1\n0\n0\n\n0\n\n", "VWM1\n4294967296\n0\n\n0\n\n", "VWM1\n1\n5\nab\n0\n\n",
          "VWM1\n1\n2\nab\n0\n", "VWM1\n1\n99999999999999999999\nab\n0\n\n", "VWM1\n1\n-1\nab\n0\n\n"})
        EXPECT_FALSE(ParseWindowRecord(bad)) << bad;
}

}  // namespace
}  // namespace platform
