// One accepted TCP connection in the server role: reassembly of the client's packets, the server-side
// cipher (the key comes with the client's first packet; nothing can be sent before it), a bounded output
// queue, and the reason it was closed. It does no I/O itself: the event loop reads and writes the socket,
// which also lets tests and the fuzz harness feed bytes directly.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "net/Cipher.h"
#include "net/PacketStream.h"

namespace devserver {

class Connection;

// What a listening port serves. Called on the loop's thread, from inside Connection::receive().
class IConnectionService {
public:
    virtual ~IConnectionService() = default;
    // Short name for log lines ("login", later one per game server).
    virtual const char* serviceName() const = 0;
    virtual void onConnectionOpened(Connection&) {}
    // One deciphered packet; data holds size payload bytes. Returning false closes the connection: give
    // the reason with Connection::refuse(), which returns false.
    virtual bool onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                                    const unsigned char* data, int size) = 0;
    virtual void onConnectionClosed(Connection&) {}
};

class Connection {
public:
    Connection(uint64_t id, int descriptor, std::string peerAddress, uint16_t peerPort,
               IConnectionService& service, const net::CipherKeys& keys, size_t outputLimit);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    uint64_t id() const { return m_id; }
    int descriptor() const { return m_descriptor; }
    // Numeric address text of the peer ("127.0.0.1") and its port.
    const std::string& peerAddress() const { return m_peerAddress; }
    uint16_t peerPort() const { return m_peerPort; }
    IConnectionService& service() { return m_service; }

    // Enciphers one packet onto the output queue. False (nothing queued) when the connection is closing,
    // when the client has not sent its first packet yet (no key), when the payload exceeds what a server
    // may send, or when the queue would pass the output limit (the connection is then closed).
    bool send(uint16_t mainCommand, uint16_t subCommand, const void* data = nullptr, int size = 0);

    // Takes received bytes, deciphers each complete packet and dispatches it to the service, until a
    // handler calls yieldRound() or hold(): the packets behind it wait for resume() or release(). At most
    // receiveRoom() bytes at a time. nowMilliseconds (monotonic) times the packets: a whole one restarts the
    // idle clock, an unfinished one starts the packet clock. Returns false once the connection is closing.
    bool receive(const unsigned char* data, int size, int64_t nowMilliseconds = 0);
    int receiveRoom() const { return net::SIZE_TCP_BUFFER - static_cast<int>(m_input.size()); }

    // Called by a handler after costly work (a password hash): the connection's further packets wait for
    // the next round of the loop, so one client pipelining such requests cannot stall the others.
    void yieldRound() { m_yielded = true; }
    bool isYielded() const { return m_yielded; }
    // The next round: dispatches the packets that waited, again until a yield. False once closing.
    bool resume();

    // Called by a handler that handed work to another thread (a password check on a worker): the
    // connection's further packets wait, unread by the loop, until release() when the result is in.
    void hold() { m_held = true; }
    bool isHeld() const { return m_held; }
    // Dispatches the packets that waited behind the held one. False once closing.
    bool release();

    // Marks the connection for closing with a reason for the log; refuse() returns false for handlers.
    void close(std::string reason, bool protocolFault = false);
    bool refuse(std::string reason) {
        close(std::move(reason), true);
        return false;
    }
    bool isClosing() const { return m_closing; }
    // True when a peer's fault (malformed input, output overrun) closed it, as opposed to a hang-up.
    bool closedForFault() const { return m_fault; }
    const std::string& closeReason() const { return m_closeReason; }

    // Output queue, for the loop.
    const unsigned char* output() const { return m_output.data() + m_outputHead; }
    size_t outputSize() const { return m_output.size() - m_outputHead; }
    void consumeOutput(size_t count);

    // Packets dispatched so far.
    uint64_t packetsReceived() const { return m_packetsReceived; }

    // Monotonic milliseconds of the last whole packet received (or of the accept, or of the last round the
    // server itself kept the connection waiting); the loop closes connections idle past idleLimit(). Bytes
    // of an unfinished packet do not count, so a peer trickling bytes cannot keep a connection alive.
    int64_t lastActivity() const { return m_lastActivity; }
    void setLastActivity(int64_t milliseconds) { m_lastActivity = milliseconds; }
    int64_t idleLimit() const { return m_idleLimit; }
    void setIdleLimit(int64_t milliseconds) { m_idleLimit = milliseconds; }
    // Monotonic milliseconds at which the first byte of the unfinished packet arrived; 0 when none is
    // unfinished. The loop closes a connection whose packet takes longer than packetLimit().
    int64_t partialSince() const { return m_partialSince; }
    void restartPartialClock(int64_t milliseconds) { m_partialSince = milliseconds; }
    int64_t packetLimit() const { return m_packetLimit; }
    void setPacketLimit(int64_t milliseconds) { m_packetLimit = milliseconds; }

    // "login #3 127.0.0.1:40000", the prefix of every log line about this connection.
    std::string describe() const;

private:
    bool dispatch(unsigned char* packet, int size);
    bool dispatchInput();
    void timeArrivals(int64_t nowMilliseconds);

    uint64_t m_id;
    int m_descriptor;
    std::string m_peerAddress;
    uint16_t m_peerPort;
    IConnectionService& m_service;
    net::PacketCipher m_cipher;
    net::PacketReassembler m_reassembler;
    // Received bytes not yet dispatched: an unfinished packet, or the packets behind a yield.
    std::vector<unsigned char> m_input;
    // Leading bytes of m_input already known to be whole packets.
    size_t m_wholeBytes = 0;
    bool m_yielded = false;
    bool m_held = false;
    std::vector<unsigned char> m_output;
    size_t m_outputHead = 0;
    size_t m_outputLimit;
    bool m_closing = false;
    bool m_fault = false;
    std::string m_closeReason;
    uint64_t m_packetsReceived = 0;
    int64_t m_lastActivity = 0;
    int64_t m_idleLimit = 0;
    int64_t m_partialSince = 0;
    int64_t m_packetLimit = 0;
};

}  // namespace devserver
