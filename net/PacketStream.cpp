// Buffers and header checks of the packet reassembler; the delivery loop is a template in the header.
#include "net/PacketStream.h"

namespace net {

PacketReassembler::PacketReassembler()
    : m_work(new unsigned char[SIZE_TCP_BUFFER]), m_packet(new unsigned char[SIZE_TCP_PACKET_BUFFER]) {}

void PacketReassembler::reset() {
    m_pending = 0;
    ++m_generation;
}

int PacketReassembler::nextPacket(int& offset, int end) const {
    const int remaining = end - offset;
    if (remaining < SIZE_TCP_HEADER) return 0;
    const unsigned char* header = m_work.get() + offset;
    if (!isPlausibleHeader(header)) return -1;
    const int size = packetSize(header);
    if (remaining < size) return 0;
    std::memcpy(m_packet.get(), header, static_cast<size_t>(size));
    offset += size;
    return size;
}

void PacketReassembler::keepTail(int offset, int end) {
    m_pending = end - offset;
    if (offset > 0) std::memmove(m_work.get(), m_work.get() + offset, static_cast<size_t>(m_pending));
}

}  // namespace net
