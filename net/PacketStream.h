// Reassembly of the received TCP byte stream into whole packets, shared by the client's socket engine and
// the bundled servers' connections. Buffers are allocated once per reassembler; no allocation per packet.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>

#include "net/Packet.h"

namespace net {

class PacketReassembler {
public:
    enum class Result {
        Done,      // every byte consumed; an unfinished tail (if any) waits for the next delivery
        Stopped,   // the packet handler asked to stop (or reset the reassembler); the rest was discarded
        Broken,    // a header with a kind other than 2 or a size outside 8..16384: drop the connection
        Overflow,  // pending + new bytes exceed SIZE_TCP_BUFFER: drop the connection
    };

    PacketReassembler();

    // Forgets the unfinished tail (connection opened, closed or failed). Safe inside a packet handler.
    void reset();
    // Bytes of an unfinished packet waiting for more input.
    int pending() const { return m_pending; }
    // How many new bytes the next feed() accepts without overflowing.
    int room() const { return SIZE_TCP_BUFFER - m_pending; }

    // Appends size bytes and hands every complete packet, in order, to handler(unsigned char* packet,
    // int size) -> bool. packet is a private buffer of SIZE_TCP_PACKET_BUFFER bytes that the handler may
    // modify (e.g. decipher in place, padding included). A handler returning false, or resetting this
    // reassembler, ends the delivery: the bytes behind that packet are discarded.
    template <typename Handler>
    Result feed(const void* data, int size, Handler&& handler);

private:
    // Splits off the next packet into m_packet; returns its size, 0 for "need more", -1 for a broken header.
    int nextPacket(int& offset, int end) const;
    void keepTail(int offset, int end);

    std::unique_ptr<unsigned char[]> m_work;    // SIZE_TCP_BUFFER: pending tail followed by new bytes
    std::unique_ptr<unsigned char[]> m_packet;  // SIZE_TCP_PACKET_BUFFER
    int m_pending = 0;
    uint32_t m_generation = 0;
};

template <typename Handler>
PacketReassembler::Result PacketReassembler::feed(const void* data, int size, Handler&& handler) {
    if (size <= 0) return Result::Done;
    if (size > room()) {
        m_pending = 0;
        return Result::Overflow;
    }
    std::memcpy(m_work.get() + m_pending, data, static_cast<size_t>(size));
    const int end = m_pending + size;
    m_pending = 0;
    int offset = 0;
    const uint32_t generation = m_generation;
    while (offset < end) {
        const int packet = nextPacket(offset, end);
        if (packet < 0) return Result::Broken;
        if (packet == 0) {
            keepTail(offset, end);
            return Result::Done;
        }
        if (!handler(m_packet.get(), packet) || generation != m_generation) {
            m_pending = 0;
            return Result::Stopped;
        }
    }
    return Result::Done;
}

}  // namespace net
