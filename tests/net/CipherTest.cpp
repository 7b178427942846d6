// The packet cipher against an independent server implementation, its limits, the server role and the
// substitution-only validation packet.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestServerCipher.h"
#include "engine/ByteOrder.h"
#include "net/Cipher.h"

namespace {

using nettest::testKeys;
using nettest::TestServerCipher;

// Sends packets between the client cipher and two servers, the project's own server role and the
// independent TestServerCipher, then compares plain bytes, wire bytes and key state. Both ends
// carry a key and an offset from one packet to the next, so packets must be deciphered in the
// order they were enciphered, and a test that wants a new connection needs new objects or a reset.
// The client speaks first, because its first packet brings the key word without which the server
// role refuses to encipher. clientSend and clientReceive wrap the in-place calls, which take
// length and capacity separately and return 0 on refusal.
std::vector<uint8_t> payloadOf(size_t length, uint8_t seed) {
    std::vector<uint8_t> payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(seed + i * 7);
    return payload;
}

// Enciphers one packet on the client side; returns the transmitted bytes.
std::vector<uint8_t> clientSend(net::PacketCipher& cipher, uint16_t main, uint16_t sub,
                                const std::vector<uint8_t>& payload, int64_t now = 1'700'000'000) {
    // A first packet grows by the four-byte key word, so the whole packet buffer is allotted
    // instead of just header and payload.
    std::vector<uint8_t> buffer(net::SIZE_TCP_PACKET_BUFFER);
    net::setPacketCommand(buffer.data(), main, sub);
    // The payload starts at byte 8, behind the four clear header bytes and the four bytes of main
    // and sub.
    std::copy(payload.begin(), payload.end(), buffer.begin() + 8);
    const int length = cipher.encipher(buffer.data(), static_cast<int>(payload.size() + 8),
                                       static_cast<int>(buffer.size()), now);
    // A refusal returns 0, so the caller gets an empty vector, which no accepted packet can
    // produce.
    buffer.resize(static_cast<size_t>(length));
    return buffer;
}

// Deciphers one received packet on the client side; returns the plain packet or empty.
std::vector<uint8_t> clientReceive(net::PacketCipher& cipher, std::vector<uint8_t> wire) {
    const size_t length = wire.size();
    // Deciphering works in whole four-byte words, so the buffer needs spare bytes behind the
    // packet: an enciphered region of 5 bytes occupies 8. The true length and the enlarged
    // capacity are passed separately.
    wire.resize(length + net::SIZE_TCP_PADDING);
    const int plain = cipher.decipher(wire.data(), static_cast<int>(length), static_cast<int>(wire.size()));
    // A plain packet has at least its 8 header bytes, so an empty result can only mean that
    // decipher refused the packet.
    if (plain == 0) return {};
    wire.resize(static_cast<size_t>(plain));
    return wire;
}

// The packet must hold at least the 8 header bytes; on a shorter one the range would start behind
// its end.
std::vector<uint8_t> payloadPart(const std::vector<uint8_t>& packet) {
    return std::vector<uint8_t>(packet.begin() + 8, packet.end());
}

// Keys fixed here, so that the recorded wire bytes below do not depend on the deployment's settings.
net::CipherKeys fixedKeys() {
    net::CipherKeys keys;
    // 167 is odd, so i * 167 + 13 modulo 256 gives 256 different bytes and the map is a
    // permutation: 0 becomes 13, 1 becomes 180, 2 becomes 347 - 256 = 91.
    for (int i = 0; i < 256; ++i) {
        keys.sendMap[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 167 + 13);
        // Indexing by the byte just stored builds the inverse in the same pass: receiveMap[180]
        // becomes 1.
        keys.receiveMap[keys.sendMap[static_cast<size_t>(i)]] = static_cast<uint8_t>(i);
    }
    keys.seedMultiplier = 0x000343FD;
    keys.seedAddend = 0x00269EC3;
    keys.packetKey = 0xA55AA55A;
    keys.validation = "0123456789ABCDEF0123456789ABCDEF";
    return keys;
}

// 64-bit FNV-1a over a run of packets.
void digest(uint64_t& hash, const std::vector<uint8_t>& bytes) {
    // The hash runs on from packet to packet, so it depends on the order of the packets but not on
    // where one ends and the next begins.
    for (uint8_t byte : bytes) hash = (hash ^ byte) * 0x100000001B3ull;
}

// Payload lengths of every residue and offset near the word and block edges, then large ones up to the limit.
std::vector<size_t> conversationLengths() {
    std::vector<size_t> lengths;
    // These 141 lengths and the 8 below make 149 packets each way. The recorded hashes, keys and
    // offsets depend on this list and its order, so changing it means recording them again.
    for (size_t length = 0; length <= 140; ++length) lengths.push_back(length);
    for (size_t length : {255, 256, 257, 1021, 4093, 8190, 16371, 16372}) lengths.push_back(length);
    return lengths;
}

// A client and a server role exchange packets of every length in conversationLengths(); the wire bytes of
// both directions, recorded from an earlier form of the cipher, must not change.
TEST(Cipher, WireBytesOfAFixedConversationStayTheSame) {
    const net::CipherKeys keys = fixedKeys();
    net::PacketCipher client(net::CipherRole::Client, &keys);
    net::PacketCipher server(net::CipherRole::Server, &keys);
    // Each direction has its own hash, so a mismatch shows which side's bytes changed.
    uint64_t clientWire = 0xCBF29CE484222325ull, serverWire = 0xCBF29CE484222325ull;
    bool firstChecked = false;
    for (size_t length : conversationLengths()) {
        const auto payload = payloadOf(length, static_cast<uint8_t>(length * 13));
        auto wire = clientSend(client, 3, static_cast<uint16_t>(length), payload);
        ASSERT_FALSE(wire.empty()) << "length " << length;
        // The first length is 0, so this packet is 8 header bytes plus the key word: 12 bytes, the
        // 0x0C at byte 2. Its last four bytes are the key word.
        if (!firstChecked) {
            const std::vector<uint8_t> first = {0x02, 0xFD, 0x0C, 0x00, 0x7F, 0xB4,
                                                0x8B, 0x49, 0x7D, 0xB6, 0x7C, 0xA5};
            EXPECT_EQ(wire, first);
            firstChecked = true;
        }
        // The hash has to be taken before decipher, which overwrites the wire bytes in place.
        digest(clientWire, wire);
        const size_t sent = wire.size();
        wire.resize(sent + net::SIZE_TCP_PADDING);
        const int plain = server.decipher(wire.data(), static_cast<int>(sent), static_cast<int>(wire.size()));
        // The expected length is the same for the first packet, since decipher drops the key word
        // it carried.
        ASSERT_EQ(plain, static_cast<int>(length + 8)) << "length " << length;
        wire.resize(static_cast<size_t>(plain));
        EXPECT_EQ(payloadPart(wire), payload) << "length " << length;

        std::vector<uint8_t> reply(net::SIZE_TCP_PACKET_BUFFER);
        net::setPacketCommand(reply.data(), 4, static_cast<uint16_t>(length));
        std::copy(payload.begin(), payload.end(), reply.begin() + 8);
        // The reply carries the same payload, so plain is its length too. This works only after
        // the decipher above, which gave the server its key on the first pass.
        const int replied = server.encipher(reply.data(), plain, static_cast<int>(reply.size()), 0);
        ASSERT_EQ(replied, plain);
        reply.resize(static_cast<size_t>(replied));
        digest(serverWire, reply);
        const auto received = clientReceive(client, reply);
        ASSERT_EQ(received.size(), length + 8) << "length " << length;
        EXPECT_EQ(payloadPart(received), payload) << "length " << length;
    }
    EXPECT_EQ(clientWire, 7535527202725546850ull);
    EXPECT_EQ(serverWire, 5418716198682896140ull);
    EXPECT_EQ(client.state().sendKey, 445066350u);
    EXPECT_EQ(client.state().receiveKey, 445067801u);
    // The offset starts at 0 and moves by 3 for each enciphered byte, four command bytes plus the
    // payload. The 149 packets hold 56685 + 596 = 57281 such bytes, and 171843 modulo 256 is 0x43.
    // The key word does not count.
    EXPECT_EQ(client.state().sendOffset, 0x43);
    EXPECT_EQ(client.state().receiveOffset, 0x43);
    // What one side sends with, the other receives with; if these crosswise pairs differ, the next
    // packet can no longer be read.
    EXPECT_EQ(server.state().sendKey, client.state().receiveKey);
    EXPECT_EQ(server.state().receiveKey, client.state().sendKey);
}

// Every form of deciphering this processor runs gives the portable form's bytes, key, offset and sum for
// every length up to a few blocks and the largest, from any offset and key.
TEST(Cipher, DecipherFormsAgreeOnEveryLengthAndOffset) {
    using net::cipher_kernels::Form;
    const net::CipherKeys keys = fixedKeys();
    std::vector<int> lengths;
    for (int length = 1; length <= 260; ++length) lengths.push_back(length);
    // 16376 is the largest payload used above, 16372, plus the four command bytes, which are
    // enciphered as well.
    for (int length : {1021, 4093, 16371, 16372, 16376}) lengths.push_back(length);
    // A fixed start makes the noise the same on each run, so a failing length can be reproduced.
    uint32_t noise = 0x12345678;
    const auto nextNoise = [&noise] {
        noise = noise * 1664525u + 1013904223u;
        return noise;
    };
    int compared = 0;
    for (Form form : {Form::Avx2, Form::Avx512}) {
        for (int length : lengths) {
            // The size is rounded up to whole words because the kernels handle four bytes at a
            // time: length 5 gives 8.
            std::vector<uint8_t> data(static_cast<size_t>((length + 3) / 4 * 4));
            for (uint8_t& byte : data) byte = static_cast<uint8_t>(nextNoise() >> 24);
            const net::DecipherStream start{nextNoise(), static_cast<uint8_t>(nextNoise() >> 24),
                                            static_cast<uint8_t>(nextNoise() >> 24)};
            // The padding of the last word holds its key's bytes, as the sender's enciphered zeros do.
            const size_t words = data.size() / 4;
            // The key of a word comes from the enciphered word before it, so the last key is
            // derived from the second to last word. With a single word there is none before it and
            // the starting key applies.
            const uint32_t lastKey =
                words > 1 ? keys.nextKey(engine::loadLE<uint32_t>(data.data() + 4 * (words - 2))) : start.key;
            // Padding bytes equal to the key's bytes decipher to zero. For length 6 the loop sets
            // bytes 6 and 7 from bits 16 to 23 and 24 to 31 of the key; left as noise, they would
            // break the zero check further down.
            for (size_t b = static_cast<size_t>(length); b < data.size(); ++b)
                data[b] = static_cast<uint8_t>(lastKey >> (8 * (b % 4)));
            // Deciphering is in place and advances the stream, so each form gets its own copy of
            // both.
            auto portable = data, other = data;
            net::DecipherStream portableStream = start, otherStream = start;
            ASSERT_TRUE(net::cipher_kernels::decipherWith(Form::Portable, keys, portable.data(), length,
                                                          portableStream));
            // False means that the processor lacks this form. The break leaves only the loop over
            // lengths, and the next form still gets its turn.
            if (!net::cipher_kernels::decipherWith(form, keys, other.data(), length, otherStream)) break;
            ASSERT_EQ(other, portable) << "form " << static_cast<int>(form) << " length " << length;
            EXPECT_TRUE(
                std::all_of(portable.begin() + length, portable.end(), [](uint8_t b) { return b == 0; }));
            EXPECT_EQ(otherStream.key, portableStream.key) << "length " << length;
            EXPECT_EQ(otherStream.offset, portableStream.offset) << "length " << length;
            EXPECT_EQ(otherStream.sum, portableStream.sum) << "length " << length;
            // The offset is one byte and wraps: length 260 adds 780, which is 12 modulo 256.
            EXPECT_EQ(portableStream.offset, static_cast<uint8_t>(start.offset + 3 * length));
            ++compared;
        }
    }
    if (compared == 0) GTEST_SKIP() << "no vector form on this processor";
    // With 265 lengths a form adds 265 or nothing. Any other remainder means that a form ran for
    // some lengths and then declined one.
    EXPECT_EQ(compared % static_cast<int>(lengths.size()), 0);
}

TEST(Cipher, SendMapIsAPermutationAndReceiveMapItsInverse) {
    const auto& keys = testKeys();
    bool identity = true;
    for (int i = 0; i < 256; ++i) {
        // If the inverse gives back all 256 indices, no two of them share a byte, so this one
        // check also proves the permutation.
        EXPECT_EQ(keys.receiveMap[keys.sendMap[i]], i);
        identity = identity && keys.sendMap[i] == i;
    }
    // An identity map would pass the loop above while substituting nothing.
    EXPECT_FALSE(identity);
}

TEST(Cipher, RoundTripsManyPacketsBothWaysWithEveryLengthModFour) {
    net::PacketCipher client(net::CipherRole::Client, &testKeys());
    TestServerCipher server(testKeys());
    for (int round = 0; round < 40; ++round) {
        // Lengths 0 to 7 give each remainder modulo four twice, with and without a full word of
        // payload. The same two ciphers serve all rounds, so an error in the carried key or offset
        // shows up in later packets.
        for (size_t length : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5), size_t(6),
                              size_t(7), size_t(255), size_t(1021)}) {
            const auto payload = payloadOf(length, static_cast<uint8_t>(round));
            const auto wire = clientSend(client, 3, 7, payload);
            ASSERT_FALSE(wire.empty());
            EXPECT_EQ(wire[0], 2);
            // The size field stays readable on the wire and counts the key word of the first
            // packet too.
            EXPECT_EQ(net::packetSize(wire.data()), wire.size());
            const auto plain = server.decipher(wire);
            ASSERT_EQ(plain.size(), length + 8) << "round " << round << " length " << length;
            EXPECT_EQ(net::packetMain(plain.data()), 3);
            EXPECT_EQ(net::packetSub(plain.data()), 7);
            EXPECT_EQ(payloadPart(plain), payload);

            const auto reply = server.encipher(200, static_cast<uint16_t>(length), payload);
            const auto received = clientReceive(client, reply);
            ASSERT_EQ(received.size(), length + 8) << "round " << round << " length " << length;
            EXPECT_EQ(net::packetSub(received.data()), length);
            EXPECT_EQ(payloadPart(received), payload);
        }
    }
    // 40 rounds of 10 lengths make 400 packets. Replies received in between do not raise the send
    // count.
    EXPECT_EQ(client.state().sendPacketCount, 400u);
}

TEST(Cipher, FirstPacketCarriesTheKeyWordAndLaterOnesDoNot) {
    net::PacketCipher client(net::CipherRole::Client, &testKeys());
    const auto first = clientSend(client, 1, 2, {});
    EXPECT_EQ(first.size(), 12u);
    EXPECT_EQ(net::packetSize(first.data()), 12);
    // The client also takes the key word it sends as its receive key, so both directions start
    // from the same value.
    EXPECT_EQ(engine::loadLE<uint32_t>(first.data() + 8), client.state().receiveKey);
    // The same call now gives 8 bytes instead of 12, since the key word goes out once per
    // connection.
    const auto second = clientSend(client, 1, 2, {});
    EXPECT_EQ(second.size(), 8u);
}

TEST(Cipher, ConnectionsOpenedInTheSameSecondShareTheFirstKey) {
    net::PacketCipher first(net::CipherRole::Client, &testKeys());
    net::PacketCipher second(net::CipherRole::Client, &testKeys());
    net::PacketCipher later(net::CipherRole::Client, &testKeys());
    const auto a = clientSend(first, 1, 1, payloadOf(5, 1), 1'700'000'123);
    const auto b = clientSend(second, 1, 1, payloadOf(5, 1), 1'700'000'123);
    const auto c = clientSend(later, 1, 1, payloadOf(5, 1), 1'700'000'124);
    EXPECT_EQ(engine::loadLE<uint32_t>(a.data() + 8), engine::loadLE<uint32_t>(b.data() + 8));
    // Equal time, keys and payload give equal packets down to the last byte; nothing else enters
    // the first key. One second more, as for c, is enough to change it.
    EXPECT_EQ(a, b);
    EXPECT_NE(engine::loadLE<uint32_t>(a.data() + 8), engine::loadLE<uint32_t>(c.data() + 8));
}

TEST(Cipher, AFlippedByteInTheEncipheredRegionFailsTheCheck) {
    // The packet is 21 bytes long, so 4 and 20 are the first and last enciphered bytes, and 7 and
    // 8 lie on either side of the border between command and payload.
    for (size_t position : {size_t(4), size_t(7), size_t(8), size_t(12), size_t(20)}) {
        // Each position gets a new pair, so the outcome does not depend on the state a failed
        // packet leaves behind.
        net::PacketCipher client(net::CipherRole::Client, &testKeys());
        TestServerCipher server(testKeys());
        const auto payload = payloadOf(13, 9);
        // The client sends first so that the server has its key. 13 payload bytes and 8 header
        // bytes make 21, with the key word removed.
        ASSERT_EQ(server.decipher(clientSend(client, 5, 6, payload)).size(), 21u);
        auto reply = server.encipher(5, 6, payload);
        reply[position] ^= 0x01;
        EXPECT_TRUE(clientReceive(client, reply).empty()) << "byte " << position;
    }
}

TEST(Cipher, ResetStartsAFreshConnection) {
    net::PacketCipher client(net::CipherRole::Client, &testKeys());
    clientSend(client, 1, 1, payloadOf(9, 2));
    client.reset();
    EXPECT_EQ(client.state().sendPacketCount, 0u);
    EXPECT_EQ(client.state().sendKey, 0u);
    EXPECT_EQ(client.state().sendOffset, 0);
    // A new server can read this packet only if it is again a first packet with a key word, which
    // is what the reset has to bring about.
    TestServerCipher server(testKeys());
    const auto plain = server.decipher(clientSend(client, 1, 1, payloadOf(9, 2)));
    EXPECT_EQ(payloadPart(plain), payloadOf(9, 2));
}

TEST(Cipher, RefusesOutOfRangeLengthsWithoutTouchingTheState) {
    net::PacketCipher client(net::CipherRole::Client, &testKeys());
    std::vector<uint8_t> buffer(net::SIZE_TCP_PACKET_BUFFER + 8);
    // The buffer is longer than a full packet, so the oversized call below is refused for its
    // length and not for lack of room.
    const int capacity = static_cast<int>(buffer.size());
    // 7 is one byte less than the header, and the call below is one byte more than the largest
    // packet.
    EXPECT_EQ(client.encipher(buffer.data(), 7, capacity, 0), 0);
    EXPECT_EQ(client.encipher(buffer.data(), net::SIZE_TCP_MAX_PAYLOAD + 9, capacity, 0), 0);
    EXPECT_EQ(client.encipher(buffer.data(), 12, 12, 0), 0);  // no room for the key word
    // A refused call must not count as the first packet, or the key word would be skipped and the
    // server could not follow.
    EXPECT_EQ(client.state().sendPacketCount, 0u);
    // The largest payload is accepted as a first packet, so the result includes the key word. This
    // call comes last because it uses up the first-packet state that the refusals rely on.
    EXPECT_EQ(client.encipher(buffer.data(), net::SIZE_TCP_MAX_PAYLOAD + 8, capacity, 0),
              net::SIZE_TCP_PACKET);

    // Length 8 is valid, so only the missing keys can cause these two refusals.
    net::PacketCipher noKeys;
    EXPECT_EQ(noKeys.encipher(buffer.data(), 8, capacity, 0), 0);
    EXPECT_EQ(noKeys.decipher(buffer.data(), 8, capacity), 0);
}

TEST(Cipher, ServerRoleTakesTheKeyWordAndTalksToTheClient) {
    net::PacketCipher client(net::CipherRole::Client, &testKeys());
    net::PacketCipher server(net::CipherRole::Server, &testKeys());
    std::vector<uint8_t> buffer(net::SIZE_TCP_PACKET_BUFFER);
    // The server role has no key of its own until it has deciphered a client's first packet.
    EXPECT_EQ(server.encipher(buffer.data(), 8, static_cast<int>(buffer.size()), 0), 0) << "no key yet";

    for (int round = 0; round < 8; ++round) {
        const auto payload = payloadOf(static_cast<size_t>(round * 3), static_cast<uint8_t>(round));
        auto wire = clientSend(client, 9, static_cast<uint16_t>(round), payload);
        const size_t length = wire.size();
        // Three spare bytes are the most that rounding up to a word can need.
        wire.resize(length + 3);
        const int plain =
            server.decipher(wire.data(), static_cast<int>(length), static_cast<int>(wire.size()));
        ASSERT_EQ(plain, static_cast<int>(payload.size() + 8)) << "round " << round;
        // Decipher also corrects the size field: in round 0 the wire says 12, and after the key
        // word is dropped the header says 8.
        EXPECT_EQ(net::packetSize(wire.data()), plain);
        wire.resize(static_cast<size_t>(plain));
        EXPECT_EQ(payloadPart(wire), payload);

        // The buffer still holds the enciphered bytes of the round before, so command and payload
        // are written afresh.
        net::setPacketCommand(buffer.data(), 10, static_cast<uint16_t>(round));
        std::copy(payload.begin(), payload.end(), buffer.begin() + 8);
        const int sent = server.encipher(buffer.data(), plain, static_cast<int>(buffer.size()), 0);
        ASSERT_EQ(sent, plain) << "a server never adds a key word";
        const auto received =
            clientReceive(client, std::vector<uint8_t>(buffer.begin(), buffer.begin() + sent));
        ASSERT_FALSE(received.empty());
        EXPECT_EQ(payloadPart(received), payload);
    }
}

TEST(Cipher, ValidationPacketIsTheSubstitutedStringFollowedByCommas) {
    const auto& keys = testKeys();
    std::vector<uint8_t> text(net::SIZE_VALIDATE_WIRE_TEXT);
    // The capacity is one byte short of what the text needs, and the call is refused instead of
    // writing part of it.
    EXPECT_EQ(net::QPCipher::buildValidateText(text.data(), static_cast<int>(text.size()) - 1, &keys), 0);
    ASSERT_EQ(net::QPCipher::buildValidateText(text.data(), static_cast<int>(text.size()), &keys), 272);
    std::vector<uint8_t> packet(net::SIZE_VALIDATE_PACKET);
    // Each of the 136 packet bytes is followed by a comma, which makes 272. The loop keeps the
    // even positions and so recovers the packet.
    for (size_t i = 0; i < packet.size(); ++i) {
        EXPECT_EQ(text[2 * i + 1], ',');
        packet[i] = text[2 * i];
    }
    EXPECT_EQ(packet[0], 1);
    EXPECT_EQ(net::packetSize(packet.data()), 136);
    ASSERT_TRUE(net::QPCipher::restoreValidate(packet.data(), 136, keys));
    EXPECT_EQ(net::packetMain(packet.data()), 0);
    EXPECT_EQ(net::packetSub(packet.data()), net::CMD_KERNEL_VALIDATE);
    // 64 characters of two bytes fill the 128 bytes behind the header. The 32 characters of the
    // validation string come first and the other 32 are zero.
    for (int i = 0; i < 64; ++i) {
        const uint16_t character = engine::loadLE<uint16_t>(packet.data() + 8 + 2 * i);
        EXPECT_EQ(character, i < 32 ? static_cast<uint8_t>(keys.validation[i]) : 0) << "character " << i;
    }
    packet[0] = 1;
    // The packet was restored in place, so it is substituted again here; the flipped bit is then
    // the only difference from one that restoreValidate accepts. Byte 50 is the low byte of
    // character 21, (50 - 8) / 2.
    net::QPCipher::tcpValidate(packet.data(), 136, &keys);
    packet[50] ^= 0x10;
    EXPECT_FALSE(net::QPCipher::restoreValidate(packet.data(), 136, keys));
}

}  // namespace
