// The reassembler on its own (the dev server's connections use it without a socket engine): results for
// impossible headers, overflow, and handlers that stop or reset it.
#include <gtest/gtest.h>

#include <vector>

#include "net/PacketStream.h"

namespace {

using Result = net::PacketReassembler::Result;

// Feeds raw bytes to the reassembler, which collects them until a whole packet is present and then
// calls the handler with it. The handler's result decides whether the rest of the input is
// processed, and feed reports Done, Broken, Overflow or Stopped. Bytes of an unfinished packet
// stay pending between calls. The packets built here need a size of at least 8, because the header
// and the command are written into the filled buffer.
std::vector<unsigned char> packetBytes(uint16_t size, uint16_t sub) {
    std::vector<unsigned char> bytes(size, 0xAB);
    net::setPacketKind(bytes.data(), net::PACKET_KIND_ENCIPHERED);
    net::setPacketSize(bytes.data(), size);
    net::setPacketCommand(bytes.data(), 0, sub);
    return bytes;
}

TEST(PacketStream, SplitsAStreamFedByteByByte) {
    std::vector<unsigned char> stream;
    for (uint16_t sub = 1; sub <= 3; ++sub) {
        const auto bytes = packetBytes(static_cast<uint16_t>(8 + sub * 5), sub);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    net::PacketReassembler reassembler;
    std::vector<int> sizes;
    for (unsigned char byte : stream) {
        // Done is also the result while a packet is incomplete, so it says nothing about whether
        // the handler ran. The sizes are 8 + 5, 8 + 10 and 8 + 15, and each handler call happens
        // on the last byte of its packet.
        ASSERT_EQ(reassembler.feed(&byte, 1,
                                   [&](unsigned char* packet, int size) {
                                       EXPECT_EQ(net::packetSize(packet), size);
                                       sizes.push_back(size);
                                       return true;
                                   }),
                  Result::Done);
    }
    EXPECT_EQ(sizes, (std::vector<int>{13, 18, 23}));
    EXPECT_EQ(reassembler.pending(), 0);
}

TEST(PacketStream, RefusesImpossibleHeaders) {
    const struct {
        const char* name;
        uint8_t kind;
        uint16_t size;
    } cases[] = {
        {"kind 0", 0, 8}, {"kind 1", 1, 136}, {"size 0", 2, 0}, {"size 7", 2, 7}, {"size 16385", 2, 16385}};
    for (const auto& testCase : cases) {
        unsigned char header[8] = {};
        net::setPacketKind(header, testCase.kind);
        net::setPacketSize(header, testCase.size);
        net::PacketReassembler reassembler;
        // Eight bytes are enough for the verdict: a false size is refused from the header, without
        // waiting for the 16385 bytes it announces. Kind 1 is refused even with its proper size of
        // 136.
        EXPECT_EQ(reassembler.feed(header, 8, [](unsigned char*, int) { return true; }), Result::Broken)
            << testCase.name;
    }
    // The limits themselves are packets.
    for (uint16_t size : {uint16_t(8), uint16_t(16384)}) {
        const auto bytes = packetBytes(size, 1);
        net::PacketReassembler reassembler;
        int seen = 0;
        // The handler returns the counter, which is 1 and so converts to true, meaning go on.
        EXPECT_EQ(reassembler.feed(bytes.data(), size, [&](unsigned char*, int) { return ++seen; }),
                  Result::Done);
        EXPECT_EQ(seen, 1) << size;
    }
}

TEST(PacketStream, OverflowAndStoppingHandlersDiscardTheRest) {
    net::PacketReassembler reassembler;
    const auto big = packetBytes(16000, 1);
    // Only 10000 of the 16000 bytes arrive, so the packet stays pending and takes up room.
    ASSERT_EQ(reassembler.feed(big.data(), 10000, [](unsigned char*, int) { return true; }), Result::Done);
    EXPECT_EQ(reassembler.pending(), 10000);
    EXPECT_EQ(reassembler.room(), net::SIZE_TCP_BUFFER - 10000);
    // One byte more than the room left is the smallest input that overflows.
    std::vector<unsigned char> flood(static_cast<size_t>(reassembler.room()) + 1, 0);
    EXPECT_EQ(reassembler.feed(flood.data(), static_cast<int>(flood.size()),
                               [](unsigned char*, int) { return true; }),
              Result::Overflow);
    // The overflow also drops the 10000 bytes already held, so the same object can start on new
    // packets below.
    EXPECT_EQ(reassembler.pending(), 0);

    std::vector<unsigned char> two = packetBytes(8, 1);
    const auto second = packetBytes(8, 2);
    two.insert(two.end(), second.begin(), second.end());
    // The first pass stops by returning false. The second returns true but resets the reassembler
    // from inside the handler, which must count as a stop too, since the bytes being walked
    // through are gone.
    for (bool reset : {false, true}) {
        int seen = 0;
        const auto result =
            reassembler.feed(two.data(), static_cast<int>(two.size()), [&](unsigned char*, int) {
                ++seen;
                if (reset) reassembler.reset();
                return reset;
            });
        EXPECT_EQ(result, Result::Stopped) << (reset ? "reset" : "false");
        // The second packet was complete in the input, yet it is neither delivered nor kept for
        // the next call.
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(reassembler.pending(), 0);
    }
}

}  // namespace
