// An in-test login server on a loopback port: accepts connections, deciphers what clients send with the
// server end of the packet cipher, records every packet and lets the test answer through a handler.
// Polled by the director's frame loop, so the missions under test and this server advance together.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/Cipher.h"
#include "net/PacketStream.h"

namespace missiontest {

class FakeLoginServer {
public:
    struct Packet {
        int connection;
        uint16_t main;
        uint16_t sub;
        std::vector<char> payload;
    };
    // Called for every packet a client sends, inside the frame poll.
    using Handler = std::function<void(FakeLoginServer& server, const Packet& packet)>;

    explicit FakeLoginServer(int backlog = 16);
    ~FakeLoginServer();
    FakeLoginServer(const FakeLoginServer&) = delete;
    FakeLoginServer& operator=(const FakeLoginServer&) = delete;

    int port() const { return m_port; }
    void setHandler(Handler handler) { m_handler = std::move(handler); }

    // Packets to one connection; the client must have sent its first packet (which carries the key).
    void send(int connection, uint16_t main, uint16_t sub, const void* data, size_t size);
    void send(int connection, uint16_t main, uint16_t sub, const std::vector<char>& payload) {
        send(connection, main, sub, payload.data(), payload.size());
    }
    template <typename Record>
    void sendRecord(int connection, uint16_t main, uint16_t sub, const Record& record) {
        send(connection, main, sub, &record, sizeof record);
    }
    void close(int connection);

    // While not accepting, connections wait in the listen queue (and, once it is full, connects hang).
    void setAccepting(bool accepting) { m_accepting = accepting; }

    const std::vector<Packet>& received() const { return m_received; }
    std::vector<Packet> receivedWith(uint16_t main, uint16_t sub) const;
    int accepted() const { return int(m_connections.size()); }
    bool isOpen(int connection) const;
    // Connections the client closed (orderly or not).
    int closedByPeer() const { return m_closedByPeer; }

    // The cipher keys both ends use (the test deployment's).
    static const net::CipherKeys& keys();

private:
    struct Connection;
    void poll();
    void readFrom(int index);

    int m_listener = -1;
    int m_port = 0;
    bool m_accepting = true;
    int m_closedByPeer = 0;
    Handler m_handler;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::vector<Packet> m_received;
};

// A loopback port that refuses connections: bound for the object's lifetime (so no other test can take it)
// but never listening.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// A record as the bytes of a payload.
template <typename Record>
std::vector<char> bytesOf(const Record& record) {
    const char* begin = reinterpret_cast<const char*>(&record);
    return std::vector<char>(begin, begin + sizeof record);
}

// Appends one extension entry (uint16 size, uint16 type, bytes).
void appendEntry(std::vector<char>& payload, uint16_t type, const std::string& data);

}  // namespace missiontest
