// The in-test login server.
#include "FakeLoginServer.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "engine/ByteOrder.h"
#include "engine/Director.h"

namespace missiontest {

// Plays the server end over real loopback sockets. Each frame, poll accepts waiting clients and
// readFrom feeds their bytes to the reassembler, deciphers each whole packet, records it and hands
// it to the handler, which may answer through send. A connection is known by its index in
// m_connections; closing sets its socket to -1 but keeps the entry, so indexes stay valid and
// accepted() also counts closed connections. Cipher and reassembler carry state from packet to
// packet, so each connection owns a pair.
struct FakeLoginServer::Connection {
    int socket = -1;
    net::PacketCipher cipher{net::CipherRole::Server, &FakeLoginServer::keys()};
    net::PacketReassembler reassembler;
};

// The load is tried once per process. If it fails, the test failure is recorded and callers get an
// empty key set, since a reference cannot be null.
const net::CipherKeys& FakeLoginServer::keys() {
    static const net::CipherKeys* keys = [] {
        const net::CipherKeys* loaded = net::CipherKeys::ensure();
        if (loaded == nullptr) ADD_FAILURE() << "no cipher keys in the test deployment settings";
        return loaded;
    }();
    static const net::CipherKeys none{};
    return keys ? *keys : none;
}

FakeLoginServer::FakeLoginServer(int backlog) {
    // Non-blocking, so that the accept loop in poll ends when no client is waiting.
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int reuse = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(m_listener, backlog) != 0) {
        ADD_FAILURE() << "fake login server cannot listen: " << std::strerror(errno);
    }
    // The port was left at 0, so the kernel picked a free one, and only getsockname can tell
    // which. Tests running side by side then do not collide.
    socklen_t length = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    engine::Director::instance().scheduler().scheduleUpdate(this, [this](float) { poll(); });
}

FakeLoginServer::~FakeLoginServer() {
    // The scheduled lambda holds this, so it has to go before the members do; a later frame would
    // otherwise poll a destroyed server.
    engine::Director::instance().scheduler().unscheduleUpdate(this);
    for (auto& connection : m_connections) {
        if (connection->socket >= 0) ::close(connection->socket);
    }
    ::close(m_listener);
}

bool FakeLoginServer::isOpen(int connection) const {
    // The range checks come first because they guard the index into m_connections.
    return connection >= 0 && connection < accepted() && m_connections[size_t(connection)]->socket >= 0;
}

std::vector<FakeLoginServer::Packet> FakeLoginServer::receivedWith(uint16_t main, uint16_t sub) const {
    std::vector<Packet> packets;
    for (const Packet& packet : m_received) {
        if (packet.main == main && packet.sub == sub) packets.push_back(packet);
    }
    return packets;
}

void FakeLoginServer::send(int connection, uint16_t main, uint16_t sub, const void* data, size_t size) {
    if (!isOpen(connection)) {
        ADD_FAILURE() << "fake login server: send on closed connection " << connection;
        return;
    }
    Connection& target = *m_connections[size_t(connection)];
    std::vector<unsigned char> packet(net::SIZE_TCP_PACKET_BUFFER, 0);
    net::setPacketCommand(packet.data(), main, sub);
    // A packet without payload may come with a null pointer, which memcpy must not be given even
    // for zero bytes.
    if (size > 0) std::memcpy(packet.data() + net::SIZE_TCP_HEADER, data, size);
    const int length =
        target.cipher.encipher(packet.data(), int(size) + net::SIZE_TCP_HEADER, int(packet.size()));
    ASSERT_GT(length, 0) << "fake login server cannot encipher " << main << "/" << sub;
    size_t sent = 0;
    // A non-blocking send may take only part of the packet, and a packet cut short would put the
    // client's stream out of step. The loop therefore goes on from sent and retries on EAGAIN and
    // EINTR. MSG_NOSIGNAL turns a vanished client into an error code where SIGPIPE would end the
    // test program.
    while (sent < size_t(length)) {
        const ssize_t n = ::send(target.socket, packet.data() + sent, size_t(length) - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            ADD_FAILURE() << "fake login server send failed: " << std::strerror(errno);
            return;
        }
    }
}

void FakeLoginServer::close(int connection) {
    if (!isOpen(connection)) return;
    ::close(m_connections[size_t(connection)]->socket);
    // Marks the entry as closed. A second close would otherwise hit a descriptor number that the
    // process may have reused.
    m_connections[size_t(connection)]->socket = -1;
}

void FakeLoginServer::poll() {
    while (m_accepting) {
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (client < 0) break;
        auto connection = std::make_unique<Connection>();
        connection->socket = client;
        m_connections.push_back(std::move(connection));
    }
    for (int index = 0; index < accepted(); ++index) readFrom(index);
}

void FakeLoginServer::readFrom(int index) {
    char buffer[net::SIZE_TCP_BUFFER];
    while (isOpen(index)) {
        Connection& connection = *m_connections[size_t(index)];
        // Asks for no more than the reassembler can take; the rest stays in the socket for the
        // next round.
        const int room = connection.reassembler.room();
        const ssize_t n = ::recv(connection.socket, buffer, size_t(room), MSG_DONTWAIT);
        // Zero bytes mean an orderly end, and errors such as a reset count the same. A connection
        // that the test closes itself never gets here, because isOpen ends the loop, so it is not
        // counted in m_closedByPeer.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            close(index);
            ++m_closedByPeer;
            return;
        }
        if (n < 0) return;
        const auto result = connection.reassembler.feed(buffer, int(n), [&](unsigned char* packet, int size) {
            const int plain = connection.cipher.decipher(packet, size, net::SIZE_TCP_PACKET_BUFFER);
            if (plain < net::SIZE_TCP_HEADER) {
                ADD_FAILURE() << "fake login server: a packet failed its check";
                return false;
            }
            // The payload ends at plain, the length that decipher returned, and not at the
            // received size, as the key word in a client's first packet is not payload.
            Packet received{index, net::packetMain(packet), net::packetSub(packet),
                            std::vector<char>(packet + net::SIZE_TCP_HEADER, packet + plain)};
            m_received.push_back(received);
            // The handler gets the local packet and not the element in m_received, so the
            // reference stays valid if that vector grows.
            if (m_handler) m_handler(*this, received);
            // The handler may have closed this very connection, and then no further packet of this
            // read may be handled.
            return isOpen(index);
        });
        if (result == net::PacketReassembler::Result::Broken ||
            result == net::PacketReassembler::Result::Overflow) {
            ADD_FAILURE() << "fake login server: broken stream";
            close(index);
            return;
        }
    }
}

// No listen() follows the bind, which is why the kernel refuses a connect at once.
RefusingPort::RefusingPort() {
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ADD_FAILURE() << "cannot reserve a loopback port: " << std::strerror(errno);
    }
    socklen_t length = sizeof address;
    getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    ::close(m_socket);
}

// Type 7 with "abc" appends 03 00 07 00 61 62 63. The size field has 16 bits, so data must not
// exceed 65535 bytes.
void appendEntry(std::vector<char>& payload, uint16_t type, const std::string& data) {
    char head[4];
    engine::storeLE<uint16_t>(head, uint16_t(data.size()));
    engine::storeLE<uint16_t>(head + 2, type);
    payload.insert(payload.end(), head, head + 4);
    payload.insert(payload.end(), data.begin(), data.end());
}

}  // namespace missiontest
