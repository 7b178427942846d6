// Byte streams through reassembly and the receive cipher, in deliveries of fuzzer-chosen sizes, in the
// client and the server role. Raw mode feeds the input as it is (it must be refused or taken cleanly);
// built mode reads the input as packets, enciphers them with the peer's role, corrupts a chosen byte or
// none, and checks that every packet before the corruption comes out exactly as it went in.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "net/PacketStream.h"
#include "tests/support/FixedCipherKeys.h"

namespace {

struct Plain {
    uint16_t main;
    uint16_t sub;
    std::vector<uint8_t> payload;
};

// Input as packets: per packet one length byte (payload = length * 61 bytes, to reach large packets), two
// command bytes, then the payload bytes (repeating the input when it runs out).
std::vector<Plain> readPackets(const uint8_t* data, size_t size) {
    std::vector<Plain> packets;
    size_t at = 0;
    while (at + 3 <= size && packets.size() < 64) {
        Plain packet{data[at + 1], data[at + 2], {}};
        const size_t length = std::min<size_t>(static_cast<size_t>(data[at]) * 61, net::SIZE_TCP_MAX_PAYLOAD);
        at += 3;
        for (size_t i = 0; i < length; ++i) packet.payload.push_back(data[(at + i) % size]);
        at += std::min(length, size - at);
        packets.push_back(std::move(packet));
    }
    return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const net::CipherRole role = (data[0] & 1) ? net::CipherRole::Server : net::CipherRole::Client;
    const bool built = (data[0] & 2) != 0;
    const size_t chunk = static_cast<size_t>(data[1]) * 64 + 1;
    const size_t corruptAt = static_cast<size_t>(data[2]) * 97;  // beyond the stream: no corruption
    data += 3;
    size -= 3;

    net::PacketCipher cipher(role, &testsupport::fixedCipherKeys());
    std::vector<uint8_t> stream;
    std::vector<Plain> sent;
    std::vector<size_t> packetEnds;
    if (built) {
        sent = readPackets(data, size);
        net::PacketCipher peer(
            role == net::CipherRole::Client ? net::CipherRole::Server : net::CipherRole::Client,
            &testsupport::fixedCipherKeys());
        if (role == net::CipherRole::Client) {
            // The server peer needs the key word of the client's first packet before it can send.
            std::vector<uint8_t> first(net::SIZE_TCP_PACKET_BUFFER);
            const int length = cipher.encipher(first.data(), 8, static_cast<int>(first.size()), 0);
            peer.decipher(first.data(), length, static_cast<int>(first.size()));
        }
        std::vector<uint8_t> buffer(net::SIZE_TCP_PACKET_BUFFER);
        for (const Plain& packet : sent) {
            net::setPacketCommand(buffer.data(), packet.main, packet.sub);
            std::copy(packet.payload.begin(), packet.payload.end(), buffer.begin() + 8);
            const int length = peer.encipher(buffer.data(), static_cast<int>(packet.payload.size() + 8),
                                             static_cast<int>(buffer.size()), 0);
            if (length == 0) __builtin_trap();
            stream.insert(stream.end(), buffer.begin(), buffer.begin() + length);
            packetEnds.push_back(stream.size());
        }
        if (corruptAt < stream.size()) stream[corruptAt] ^= 0x5A;
    } else {
        stream.assign(data, data + size);
    }

    net::PacketReassembler reassembler;
    size_t taken = 0;
    bool failed = false;
    const auto onPacket = [&](unsigned char* packet, int length) {
        ++cipher.state().receivePacketCount;
        const int plain = cipher.decipher(packet, length, net::SIZE_TCP_PACKET_BUFFER);
        if (plain < net::SIZE_TCP_HEADER) {
            failed = true;
            return false;
        }
        if (built) {
            if (taken >= sent.size()) __builtin_trap();
            const Plain& expected = sent[taken];
            const bool corruptedHere = corruptAt < packetEnds[taken];
            const bool same = net::packetMain(packet) == expected.main &&
                              net::packetSub(packet) == expected.sub &&
                              static_cast<size_t>(plain - 8) == expected.payload.size() &&
                              std::equal(expected.payload.begin(), expected.payload.end(), packet + 8);
            // A packet that passed its check must be the one sent, unless the corruption hit it (a one-byte
            // check cannot catch everything) or came before it.
            if (!same && !corruptedHere) __builtin_trap();
        }
        ++taken;
        return true;
    };
    for (size_t offset = 0; offset < stream.size() && !failed;) {
        const size_t take =
            std::min({chunk, stream.size() - offset, static_cast<size_t>(reassembler.room())});
        if (reassembler.feed(stream.data() + offset, static_cast<int>(take), onPacket) !=
            net::PacketReassembler::Result::Done) {
            break;
        }
        offset += take;
    }
    // An intact built stream must come through whole.
    if (built && corruptAt >= stream.size() && (taken != sent.size() || reassembler.pending() != 0))
        __builtin_trap();
    return 0;
}
