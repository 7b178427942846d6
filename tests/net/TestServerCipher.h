// The server end of the packet cipher, written for the tests straight from the protocol's algorithm and
// independent of net::PacketCipher: it takes the key word from the client's first packet, never inserts
// one, and keeps its own offsets and keys.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "net/Cipher.h"

namespace nettest {

class TestServerCipher {
public:
    explicit TestServerCipher(const net::CipherKeys& keys) : m_keys(keys) {}

    // Deciphers one whole received packet; returns the plain packet, or an empty vector on a failed check.
    std::vector<uint8_t> decipher(std::vector<uint8_t> packet) {
        size_t length = packet.size();
        if (!m_haveKey) {
            const uint32_t key = word(packet.data() + 8);
            packet.erase(packet.begin() + 8, packet.begin() + 12);
            length -= 4;
            packet[2] = static_cast<uint8_t>(length);
            packet[3] = static_cast<uint8_t>(length >> 8);
            m_receiveKey = m_sendKey = key;
            m_haveKey = true;
        }
        const size_t snap = (4 - length % 4) % 4;
        packet.resize(length + snap, 0);
        const size_t words = (length + snap - 4) / 4;
        for (size_t i = 0; i < words; ++i) {
            uint8_t* at = packet.data() + 4 + 4 * i;
            if (i + 1 == words) {
                for (size_t b = 4 - snap; b < 4; ++b) at[b] = static_cast<uint8_t>(m_receiveKey >> (8 * b));
            }
            const uint32_t cipherWord = word(at);
            setWord(at, cipherWord ^ m_receiveKey);
            m_receiveKey = next(cipherWord);
        }
        packet.resize(length);
        uint8_t sum = packet[1];
        for (size_t i = 4; i < length; ++i) {
            packet[i] = static_cast<uint8_t>(m_keys.receiveMap[packet[i]] - m_receiveOffset);
            m_receiveOffset = static_cast<uint8_t>(m_receiveOffset + 3);
            sum = static_cast<uint8_t>(sum + packet[i]);
        }
        if (sum != 0) return {};
        return packet;
    }

    // Builds and enciphers a packet with the command pair and payload; the wire bytes.
    std::vector<uint8_t> encipher(uint16_t main, uint16_t sub, const std::vector<uint8_t>& payload) {
        const size_t length = 8 + payload.size();
        std::vector<uint8_t> packet(length);
        packet[4] = static_cast<uint8_t>(main);
        packet[5] = static_cast<uint8_t>(main >> 8);
        packet[6] = static_cast<uint8_t>(sub);
        packet[7] = static_cast<uint8_t>(sub >> 8);
        if (!payload.empty()) std::memcpy(packet.data() + 8, payload.data(), payload.size());
        uint8_t sum = 0;
        for (size_t i = 4; i < length; ++i) {
            sum = static_cast<uint8_t>(sum + packet[i]);
            packet[i] = m_keys.sendMap[static_cast<uint8_t>(packet[i] + m_sendOffset)];
            m_sendOffset = static_cast<uint8_t>(m_sendOffset + 3);
        }
        packet[0] = 2;
        packet[1] = static_cast<uint8_t>(256 - sum);
        packet[2] = static_cast<uint8_t>(length);
        packet[3] = static_cast<uint8_t>(length >> 8);
        const size_t snap = (4 - (length - 4) % 4) % 4;
        packet.resize(length + snap, 0);
        for (size_t i = 0; i < (length - 4 + snap) / 4; ++i) {
            uint8_t* at = packet.data() + 4 + 4 * i;
            const uint32_t value = word(at) ^ m_sendKey;
            setWord(at, value);
            m_sendKey = next(value);
        }
        packet.resize(length);
        return packet;
    }

    bool haveKey() const { return m_haveKey; }

private:
    static uint32_t word(const uint8_t* at) {
        return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
    }
    static void setWord(uint8_t* at, uint32_t value) {
        for (int b = 0; b < 4; ++b) at[b] = static_cast<uint8_t>(value >> (8 * b));
    }
    uint32_t seed(uint32_t w) const { return (w * m_keys.seedMultiplier + m_keys.seedAddend) >> 16; }
    uint32_t next(uint32_t c) const { return ((seed(c >> 16) << 16) | seed(c & 0xFFFF)) ^ m_keys.packetKey; }

    const net::CipherKeys& m_keys;
    bool m_haveKey = false;
    uint8_t m_sendOffset = 0;
    uint8_t m_receiveOffset = 0;
    uint32_t m_sendKey = 0;
    uint32_t m_receiveKey = 0;
};

// The deployment's keys, loaded once from the settings file the test environment names.
const net::CipherKeys& testKeys();

}  // namespace nettest
