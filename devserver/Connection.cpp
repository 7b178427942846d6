// Server-side framing of one connection on top of the net layer's reassembler and cipher.
#include "devserver/Connection.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "net/Packet.h"

namespace devserver {

Connection::Connection(uint64_t id, int descriptor, std::string peerAddress, uint16_t peerPort,
                       IConnectionService& service, const net::CipherKeys& keys, size_t outputLimit)
    : m_id(id),
      m_descriptor(descriptor),
      m_peerAddress(std::move(peerAddress)),
      m_peerPort(peerPort),
      m_service(service),
      m_cipher(net::CipherRole::Server, &keys),
      m_outputLimit(outputLimit) {}

Connection::~Connection() {
    if (m_descriptor >= 0) ::close(m_descriptor);
}

std::string Connection::describe() const {
    return std::string(m_service.serviceName()) + " #" + std::to_string(m_id) + " " + m_peerAddress + ":" +
           std::to_string(m_peerPort);
}

void Connection::close(std::string reason, bool protocolFault) {
    if (m_closing) return;
    m_closing = true;
    m_fault = protocolFault;
    m_closeReason = std::move(reason);
    m_reassembler.reset();
}

bool Connection::send(uint16_t mainCommand, uint16_t subCommand, const void* data, int size) {
    if (m_closing || !m_cipher.hasKey() || size < 0 || size > net::SIZE_TCP_MAX_SERVER_PAYLOAD) return false;
    if (size > 0 && data == nullptr) return false;
    const size_t plain = static_cast<size_t>(size) + net::SIZE_TCP_HEADER;
    if (outputSize() + plain > m_outputLimit) {
        close("output limit of " + std::to_string(m_outputLimit) + " bytes reached (the peer does not read)",
              true);
        return false;
    }
    // Reclaim the consumed front before growing, so a connection that keeps up never reallocates.
    if (m_outputHead > 0 && m_outputHead * 2 >= m_output.size()) {
        m_output.erase(m_output.begin(), m_output.begin() + static_cast<std::ptrdiff_t>(m_outputHead));
        m_outputHead = 0;
    }
    const size_t start = m_output.size();
    m_output.resize(start + plain + net::SIZE_TCP_PADDING);
    unsigned char* packet = m_output.data() + start;
    std::memset(packet, 0, net::SIZE_TCP_HEADER);
    net::setPacketCommand(packet, mainCommand, subCommand);
    if (size > 0) std::memcpy(packet + net::SIZE_TCP_HEADER, data, static_cast<size_t>(size));
    const int length =
        m_cipher.encipher(packet, static_cast<int>(plain), static_cast<int>(plain) + net::SIZE_TCP_PADDING);
    if (length <= 0) {
        m_output.resize(start);
        return false;
    }
    m_output.resize(start + static_cast<size_t>(length));
    return true;
}

void Connection::consumeOutput(size_t count) {
    m_outputHead += count < outputSize() ? count : outputSize();
    if (m_outputHead == m_output.size()) {
        m_output.clear();
        m_outputHead = 0;
    }
}

bool Connection::receive(const unsigned char* data, int size, int64_t nowMilliseconds) {
    if (m_closing) return false;
    if (size <= 0) return true;
    if (size > receiveRoom()) {
        close("receive staging area overflow", true);
        return false;
    }
    m_input.insert(m_input.end(), data, data + size);
    timeArrivals(nowMilliseconds);
    return m_yielded || m_held || dispatchInput();
}

// Finds the packets the new bytes completed. A whole packet restarts the idle clock; the bytes after the
// last whole one are an unfinished packet, whose clock starts with the delivery that brought its first byte.
void Connection::timeArrivals(int64_t nowMilliseconds) {
    bool completed = false;
    while (m_input.size() - m_wholeBytes >= static_cast<size_t>(net::SIZE_TCP_HEADER)) {
        const unsigned char* header = m_input.data() + m_wholeBytes;
        // A broken header is refused by the dispatch; until then it counts as unfinished.
        if (!net::isPlausibleHeader(header) || net::packetSize(header) > m_input.size() - m_wholeBytes) break;
        m_wholeBytes += net::packetSize(header);
        completed = true;
    }
    if (completed) m_lastActivity = nowMilliseconds;
    if (m_input.size() == m_wholeBytes)
        m_partialSince = 0;
    else if (completed || m_partialSince == 0)
        m_partialSince = nowMilliseconds;
}

bool Connection::resume() {
    m_yielded = false;
    return m_held || dispatchInput();
}

bool Connection::release() {
    m_held = false;
    if (m_closing) return false;
    return m_yielded || dispatchInput();
}

// The reassembler gets one whole packet at a time (after a broken header: all there is, for it to refuse),
// so it never holds a tail, and nothing that it would discard on a stop is lost when a handler yields.
bool Connection::dispatchInput() {
    using Result = net::PacketReassembler::Result;
    size_t offset = 0;
    while (!m_closing && !m_yielded && !m_held &&
           m_input.size() - offset >= static_cast<size_t>(net::SIZE_TCP_HEADER)) {
        const unsigned char* header = m_input.data() + offset;
        size_t length = m_input.size() - offset;
        if (net::isPlausibleHeader(header)) {
            if (net::packetSize(header) > length) break;
            length = net::packetSize(header);
        }
        const auto handler = [this](unsigned char* packet, int size) { return dispatch(packet, size); };
        const Result result = m_reassembler.feed(header, static_cast<int>(length), handler);
        offset += length;
        if (result == Result::Broken)
            close("broken stream: a header with a wrong cipher kind or an impossible size", true);
    }
    if (m_closing) {
        m_input.clear();
        m_wholeBytes = 0;
        return false;
    }
    m_input.erase(m_input.begin(), m_input.begin() + static_cast<std::ptrdiff_t>(offset));
    m_wholeBytes -= std::min(offset, m_wholeBytes);
    return true;
}

bool Connection::dispatch(unsigned char* packet, int size) {
    const int plain = m_cipher.decipher(packet, size, net::SIZE_TCP_PACKET_BUFFER);
    if (plain < net::SIZE_TCP_HEADER) {
        // A failed check leaves the cipher state advanced: the stream cannot be resumed.
        close(
            m_cipher.hasKey() && m_packetsReceived > 0 ? "check sum failed" : "first packet failed its check",
            true);
        return false;
    }
    ++m_packetsReceived;
    const uint16_t mainCommand = net::packetMain(packet);
    const uint16_t subCommand = net::packetSub(packet);
    if (!m_service.onConnectionPacket(*this, mainCommand, subCommand, packet + net::SIZE_TCP_HEADER,
                                      plain - net::SIZE_TCP_HEADER)) {
        if (!m_closing)
            close("command (" + std::to_string(mainCommand) + "," + std::to_string(subCommand) + ") refused",
                  true);
        return false;
    }
    return !m_closing;
}

}  // namespace devserver
