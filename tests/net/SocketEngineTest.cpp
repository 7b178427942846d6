// The socket engine over real loopback TCP: an in-test server socket, polled by the same frame loop as the
// engine, speaks the protocol through the independent server cipher. Every wait is bounded in time.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "TestServerCipher.h"
#include "engine/Director.h"
#include "engine/HeadlessRunner.h"
#include "net/SocketEngine.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Byte i is seed ^ (i * 13) cut to 8 bits, so seed 1 and length 3 give 1, 12, 27. The result
// depends only on the arguments, which lets an expectation rebuild the payload instead of keeping
// a copy of what was sent.
Bytes payloadOf(size_t length, uint8_t seed) {
    Bytes payload(length);
    for (size_t i = 0; i < length; ++i) payload[i] = static_cast<uint8_t>(seed ^ (i * 13));
    return payload;
}

// One listening socket on a loopback address; keeps the latest accepted connection and deciphers what the
// client sends with a fresh server cipher per connection.
class LoopbackServer {
public:
    // One deciphered packet; payload holds what follows the 8 header bytes.
    struct Packet {
        uint16_t main;
        uint16_t sub;
        Bytes payload;
    };

    // The address is left with port 0, so the kernel picks a free one at bind() and getsockname()
    // reads it back for port(). Nothing is accepted or read here: that happens in poll(), which
    // needs frames to run, so a test has to keep the runner going for the server to react.
    explicit LoopbackServer(int family = AF_INET, int backlog = 8) {
        // The listener is non-blocking because poll() tries an accept in each frame; with no
        // connection waiting, a blocking accept would stop the frame loop that also drives the
        // client.
        m_listener = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        const int reuse = 1;
        setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);
        if (family == AF_INET6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin6_port);
        } else {
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin_port);
        }
        listen(m_listener, backlog);
        // The registration is keyed by this and the callback captures this, so the server has to
        // stay at one address until its destructor unschedules it.
        engine::Director::instance().scheduler().scheduleUpdate(this, [this](float) { poll(); });
    }

    ~LoopbackServer() {
        // Unscheduled before the descriptors go, so that no later frame polls a destroyed server.
        engine::Director::instance().scheduler().unscheduleUpdate(this);
        closeClient();
        ::close(m_listener);
    }

    int port() const { return m_port; }
    bool hasClient() const { return m_client >= 0; }
    int accepted() const { return m_accepted; }
    const std::vector<Packet>& received() const { return m_received; }
    const Bytes& validateText() const { return m_validateText; }
    // Set once a packet fails to decipher and not reset by a new connection. From then on poll()
    // still collects bytes but no longer deciphers them.
    bool brokenInput() const { return m_broken; }
    // Call this before the client connects: otherwise poll() would take the leading validation
    // bytes for a packet header.
    void expectValidation() { m_expectValidation = true; }
    // Stops accepting, so that the accept queue fills up.
    void stopAccepting() { m_accepting = false; }

    // Enciphers one packet for the current connection (the client must have sent its first packet).
    Bytes packet(uint16_t main, uint16_t sub, const Bytes& payload) {
        // The cipher exists only once poll() has accepted a connection, and a new connection
        // replaces it, so bytes made here belong to the current connection alone.
        return m_cipher->encipher(main, sub, payload);
    }
    // The loop is needed because send() may take only part of the bytes. The accepted socket is
    // blocking and the client reads on this same thread, so what is sent in one call has to fit
    // the kernel's socket buffers; beyond that, send() would wait for a reader that cannot run.
    void sendRaw(const Bytes& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(m_client, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                // MSG_NOSIGNAL turns a write to a closed peer into an error code, so it ends up
                // here as a test failure rather than as a signal that kills the test process.
                ADD_FAILURE() << "server send failed: " << errno;
                return;
            }
        }
    }
    void send(uint16_t main, uint16_t sub, const Bytes& payload) { sendRaw(packet(main, sub, payload)); }

    // Closes the current connection; abort sends a reset instead of an orderly close.
    void closeClient(bool abort = false) {
        // With no connection this does nothing, so poll() and the destructor can call it without
        // asking first.
        if (m_client < 0) return;
        if (abort) {
            const linger option{1, 0};
            setsockopt(m_client, SOL_SOCKET, SO_LINGER, &option, sizeof option);
        }
        ::close(m_client);
        m_client = -1;
    }

    // One frame's work, in this order: take at most one new connection, drain the socket into
    // m_input, cut off the validation text if one is expected, then decipher the packets that are
    // complete. Whatever is incomplete stays in m_input for the next frame.
    void poll() {
        if (m_accepting) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                // A newer connection replaces the older one. Input bytes and cipher state belong
                // to a single stream, so both start afresh; m_received and m_accepted run on
                // across connections, which is why establish() compares them with counts taken
                // beforehand.
                closeClient();
                m_client = client;
                ++m_accepted;
                m_input.clear();
                m_cipher = std::make_unique<nettest::TestServerCipher>(nettest::testKeys());
            }
        }
        if (m_client < 0) return;
        uint8_t buffer[65536];
        // MSG_DONTWAIT is what ends this loop on the blocking socket once nothing is left. End of
        // stream and errors end it too, and none of these clears m_client: hasClient() stays true
        // after the client has gone, until closeClient() or the next accept.
        for (;;) {
            const ssize_t n = ::recv(m_client, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n <= 0) break;
            m_input.insert(m_input.end(), buffer, buffer + n);
        }
        // The text is taken once, and only when all its bytes have arrived; a non-empty
        // m_validateText marks it as done. Removing it from m_input makes the first real packet
        // start at offset 0, where the loop below looks for a header.
        if (m_expectValidation && m_validateText.empty()) {
            if (m_input.size() < net::SIZE_VALIDATE_WIRE_TEXT) return;
            m_validateText.assign(m_input.begin(), m_input.begin() + net::SIZE_VALIDATE_WIRE_TEXT);
            m_input.erase(m_input.begin(), m_input.begin() + net::SIZE_VALIDATE_WIRE_TEXT);
        }
        // Eight bytes are the header, and the size it carries counts the header as well.
        while (m_input.size() >= 8 && !m_broken) {
            const size_t size = net::packetSize(m_input.data());
            // A size below 8 cannot cover its own header, and size 0 would take nothing off
            // m_input. A size above what has arrived just means the rest is still on its way.
            if (size < 8 || m_input.size() < size) break;
            Bytes plain =
                m_cipher->decipher(Bytes(m_input.begin(), m_input.begin() + static_cast<long>(size)));
            m_input.erase(m_input.begin(), m_input.begin() + static_cast<long>(size));
            // An empty result is the cipher's refusal. The stream can no longer be followed, so
            // deciphering stops instead of turning the bytes behind it into bogus packets.
            if (plain.empty()) {
                m_broken = true;
                break;
            }
            m_received.push_back({net::packetMain(plain.data()), net::packetSub(plain.data()),
                                  Bytes(plain.begin() + 8, plain.end())});
        }
    }

private:
    int m_listener = -1;
    // -1 stands for no connection; closeClient() puts it back.
    int m_client = -1;
    int m_port = 0;
    int m_accepted = 0;
    bool m_accepting = true;
    bool m_broken = false;
    bool m_expectValidation = false;
    // Bytes received on the current connection that do not yet form a whole packet.
    Bytes m_input;
    Bytes m_validateText;
    std::vector<Packet> m_received;
    // Null until the first accept, then replaced with each accepted connection.
    std::unique_ptr<nettest::TestServerCipher> m_cipher;
};

// Records every event as a short text; a read handler may replace the default (accept and keep).
class RecordingSink : public net::ISocketEngineSink {
public:
    // Events in the order they came, as text such as "link", "error -1" or "read 20/9", so a test
    // can compare a whole history at once.
    std::vector<std::string> events;
    // One entry for each "read" event, in the same order, for as long as a test does not clear
    // events alone.
    std::vector<Bytes> payloads;
    std::function<bool(int main, int sub)> onRead;

    void onEventTCPSocketLink() override { events.push_back("link"); }
    void onEventTCPSocketShut() override { events.push_back("shut"); }
    void onEventTCPSocketError(int code) override { events.push_back("error " + std::to_string(code)); }
    // The event and the payload are recorded before the handler runs. A handler that disconnects
    // causes "shut" from inside this call, and this order keeps it behind the "read" that led to
    // it. The bytes are copied so that they can be compared after the callback has returned.
    bool onEventTCPSocketRead(int main, int sub, void* data, int size) override {
        events.push_back("read " + std::to_string(main) + "/" + std::to_string(sub));
        payloads.emplace_back(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        return onRead ? onRead(main, sub) : true;
    }
    void onEventTCPHeartTick() override { events.push_back("tick"); }

    bool has(const std::string& event) const {
        return std::find(events.begin(), events.end(), event) != events.end();
    }
    size_t count(const std::string& event) const { return std::count(events.begin(), events.end(), event); }
};

// Gives each test a fresh engine with the test keys, a recording sink and a frame runner. Servers
// are made by the tests themselves, so they are gone before TearDown() destroys the engine; the
// sink is a member and outlives it.
class SocketEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_engine = net::ISocketEngine::create(nullptr, &nettest::testKeys());
        m_engine->setSocketEngineSink(&m_sink);
    }
    // A test that destroys the engine itself must set m_engine to null, or it would be destroyed
    // twice here.
    void TearDown() override { net::ISocketEngine::destory(m_engine); }

    // Gives access to what the interface type is not used for here: pendingBytes(), cipherState()
    // and setSoTimeout().
    net::CSocketEngine& engine() { return *static_cast<net::CSocketEngine*>(m_engine); }

    bool runUntil(const std::function<bool()>& condition, double seconds = 5) {
        return m_runner.runUntil(condition, seconds);
    }
    void runFor(double seconds) { m_runner.runFor(seconds); }

    // Connects to server and sends the first packet, which hands the server its key.
    void establish(LoopbackServer& server, const char* host = "127.0.0.1") {
        // Counts are taken first because a test may call this several times with one server and
        // one sink; only a link, an accept and a packet newer than these count as success.
        const size_t links = m_sink.count("link");
        const int accepted = server.accepted();
        const size_t received = server.received().size();
        ASSERT_TRUE(m_engine->connect(host, server.port()));
        // Both ends are awaited: the client's link and the server's accept can show up in
        // different frames.
        ASSERT_TRUE(runUntil([&] { return m_sink.count("link") > links && server.accepted() > accepted; }))
            << "no link to " << host;
        ASSERT_TRUE(m_engine->isAlive());
        // A packet of a header alone. On a fresh server it is received()[0], so a test's own
        // packets start at index 1.
        ASSERT_TRUE(m_engine->send(1, 1, nullptr, 0));
        ASSERT_TRUE(runUntil([&] { return server.received().size() == received + 1; }));
    }

    // Server sends a packet and the client must read it back intact.
    void exchange(LoopbackServer& server, uint16_t sub) {
        // Needs a preceding establish(). The payload has sub % 7 + 1 bytes, that is 1 to 7: sub 5
        // sends 6 bytes and sub 7 sends 1. The read also has to be the latest event, so an error
        // or a shut right behind it would show.
        const size_t reads = m_sink.payloads.size();
        const Bytes payload = payloadOf(sub % 7 + 1, static_cast<uint8_t>(sub));
        server.send(20, sub, payload);
        ASSERT_TRUE(runUntil([&] { return m_sink.payloads.size() == reads + 1; }));
        EXPECT_EQ(m_sink.events.back(), "read 20/" + std::to_string(sub));
        EXPECT_EQ(m_sink.payloads.back(), payload);
    }

    net::ISocketEngine* m_engine = nullptr;
    RecordingSink m_sink;
    engine::HeadlessRunner m_runner;
};

// A loopback port that is bound but not listening, so connects to it are refused; holding the binding
// keeps tests running in parallel from being handed the same port.
class RefusingPort {
public:
    // As in LoopbackServer, port 0 lets the kernel choose and getsockname() tells which port it
    // was. There is no listen(), and that is what makes the kernel refuse.
    explicit RefusingPort(int family = AF_INET) {
        m_socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (family == AF_INET6) {
            sockaddr_in6 address{};
            address.sin6_family = AF_INET6;
            address.sin6_addr = in6addr_loopback;
            bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
            socklen_t length = sizeof address;
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
            m_port = ntohs(address.sin6_port);
            return;
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length);
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_socket); }
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

// Each pass uses a new server but the same engine, so the second host also checks that the engine
// can be used again after disconnect().
TEST_F(SocketEngineTest, ConnectsByLiteralAndByNameAndExchangesPacketsBothWays) {
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        LoopbackServer server;
        establish(server, host);
        // Several sends in one frame are queued in order and reach the server in that order.
        for (uint16_t sub = 2; sub < 6; ++sub) {
            // This payload dies at the end of each pass, before a frame has run, so the check
            // below also relies on send() having taken over the bytes before it returned.
            const Bytes payload = payloadOf(sub, 1);
            ASSERT_TRUE(m_engine->send(7, sub, const_cast<uint8_t*>(payload.data()),
                                       static_cast<int>(payload.size())));
        }
        // Five packets are the one from establish() plus subs 2 to 5. Sub 2 therefore sits at
        // index 1, which is the sub - 1 used below.
        ASSERT_TRUE(runUntil([&] { return server.received().size() == 5; }));
        for (uint16_t sub = 2; sub < 6; ++sub) {
            EXPECT_EQ(server.received()[sub - 1].sub, sub);
            EXPECT_EQ(server.received()[sub - 1].payload, payloadOf(sub, 1));
        }
        for (uint16_t sub = 1; sub < 5; ++sub) exchange(server, sub);
        m_engine->disconnect();
        // No frame runs in between: a local disconnect reports "shut" before it returns.
        EXPECT_EQ(m_sink.events.back(), "shut");
    }
}

TEST_F(SocketEngineTest, ConnectsOverIPv6Loopback) {
    LoopbackServer server(AF_INET6);
    establish(server, "::1");
    exchange(server, 3);
}

TEST_F(SocketEngineTest, TwoPacketsInOneDeliveryAreBothDispatchedInOrder) {
    LoopbackServer server;
    establish(server);
    // The packets are enciphered in the order in which they are sent and joined into one write, so
    // that the client can find both in a single receive.
    Bytes both = server.packet(30, 1, payloadOf(3, 1));
    const Bytes second = server.packet(30, 2, payloadOf(6, 2));
    both.insert(both.end(), second.begin(), second.end());
    server.sendRaw(both);
    ASSERT_TRUE(runUntil([&] { return m_sink.payloads.size() == 2; }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "read 30/1", "read 30/2"}));
    EXPECT_EQ(m_sink.payloads[1], payloadOf(6, 2));
}

TEST_F(SocketEngineTest, PacketAndHeaderSplitAcrossDeliveriesWaitForTheirRest) {
    LoopbackServer server;
    establish(server);
    // The packet is 17 bytes long, 8 of header and 9 of payload. A cut at 5 falls inside the
    // header, 8 leaves a complete header with nothing behind it, and 11 breaks off after three
    // payload bytes.
    for (size_t cut : {size_t(5), size_t(8), size_t(11)}) {
        SCOPED_TRACE(cut);
        const size_t reads = m_sink.payloads.size();
        const Bytes wire = server.packet(31, static_cast<uint16_t>(cut), payloadOf(9, 3));
        server.sendRaw(Bytes(wire.begin(), wire.begin() + static_cast<long>(cut)));
        // Waiting for the pending count proves that the first part has reached the engine. Only
        // then do the extra frames below say anything about an incomplete packet not being
        // dispatched.
        ASSERT_TRUE(runUntil([&] { return engine().pendingBytes() == static_cast<int>(cut); }));
        runFor(0.02);
        EXPECT_EQ(m_sink.payloads.size(), reads);
        server.sendRaw(Bytes(wire.begin() + static_cast<long>(cut), wire.end()));
        ASSERT_TRUE(runUntil([&] { return m_sink.payloads.size() == reads + 1; }));
        EXPECT_EQ(m_sink.payloads.back(), payloadOf(9, 3));
        EXPECT_EQ(engine().pendingBytes(), 0);
    }
}

TEST_F(SocketEngineTest, DetectProbeIsEchoedAndNeverReachesTheReadCallback) {
    LoopbackServer server;
    establish(server);
    server.send(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, {'a', 'b', 'c'});
    server.send(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, {});
    // Three packets: the one from establish() and two echoes. The second probe is empty and its
    // echo has to be empty too. Each probe shows up at the sink as a "tick" and not as a read.
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 3; }));
    EXPECT_EQ(server.received()[1].main, 0);
    EXPECT_EQ(server.received()[1].sub, 1);
    EXPECT_EQ(server.received()[1].payload, (Bytes{'a', 'b', 'c'}));
    EXPECT_TRUE(server.received()[2].payload.empty());
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "tick", "tick"}));
}

// A probe whose payload the client may not send back (the server's limit is above the client's) is not
// echoed; the connection and the packets behind it carry on.
TEST_F(SocketEngineTest, AnOversizedProbeIsNotEchoedAndTheConnectionCarriesOn) {
    LoopbackServer server;
    establish(server);
    // The test depends on a gap between the two limits; if they were ever made equal, the probe
    // could be echoed and the checks below would lose their point.
    ASSERT_GT(net::SIZE_TCP_MAX_SERVER_PAYLOAD, net::SIZE_TCP_MAX_PAYLOAD);
    server.send(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, payloadOf(net::SIZE_TCP_MAX_SERVER_PAYLOAD, 4));
    server.send(20, 9, payloadOf(5, 9));
    // "shut" ends the wait as well, so a dropped connection fails at the comparison below at once
    // and not only after the time bound.
    ASSERT_TRUE(runUntil([&] { return m_sink.has("read 20/9") || m_sink.has("shut"); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "tick", "read 20/9"}));
    EXPECT_TRUE(m_engine->isAlive());
    // Sends keep their order, so an echo would have to arrive ahead of this packet. Finding sub 2
    // at index 1 shows that there was none.
    ASSERT_TRUE(m_engine->send(1, 2, nullptr, 0));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 2; }));
    EXPECT_EQ(server.received()[1].sub, 2) << "no echo went out before it";
    EXPECT_FALSE(server.brokenInput());
}

TEST_F(SocketEngineTest, SinkReturningFalseIsShutBeforeTheDeliveryEnds) {
    LoopbackServer server;
    establish(server);
    // The first read already returns false while two complete packets lie behind it in the same
    // delivery; neither may reach the sink.
    m_sink.onRead = [&](int, int) { return false; };
    Bytes three;
    for (uint16_t sub = 1; sub <= 3; ++sub) {
        const Bytes wire = server.packet(32, sub, payloadOf(4, 1));
        three.insert(three.end(), wire.begin(), wire.end());
    }
    server.sendRaw(three);
    ASSERT_TRUE(runUntil([&] { return m_sink.has("shut"); }));
    // Further frames give a wrongly dispatched second or third packet the chance to show up.
    runFor(0.05);
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "read 32/1", "shut"}));
    EXPECT_FALSE(m_engine->isAlive());
}

TEST_F(SocketEngineTest, SinkThatDisconnectsOrReconnectsInsideAReadStopsTheDelivery) {
    LoopbackServer server;
    for (bool reconnect : {false, true}) {
        SCOPED_TRACE(reconnect ? "reconnect" : "disconnect");
        establish(server);
        // Drops the "link" from establish() and what the previous pass left, so the lists below
        // hold only what the read handler set off.
        m_sink.events.clear();
        // The reconnecting sink also returns false: that refers to the old connection, not the new one.
        m_sink.onRead = [&](int, int) {
            if (reconnect) {
                m_engine->connect("127.0.0.1", server.port());
                return false;
            }
            m_engine->disconnect();
            return true;
        };
        Bytes two = server.packet(33, 1, payloadOf(4, 1));
        const Bytes second = server.packet(33, 2, payloadOf(4, 2));
        two.insert(two.end(), second.begin(), second.end());
        server.sendRaw(two);
        ASSERT_TRUE(runUntil([&] { return m_sink.has("shut"); }));
        // connect() called from within the read ends the old connection first, which gives the
        // "shut", and the new link follows in a later frame.
        if (reconnect) {
            ASSERT_TRUE(runUntil([&] { return m_sink.has("link"); }));
        }
        runFor(0.05);
        // The handler holds a reference to the loop variable, so it has to be removed before this
        // pass ends; it would also interfere with the next pass.
        m_sink.onRead = nullptr;
        const std::vector<std::string> expected = reconnect
                                                      ? std::vector<std::string>{"read 33/1", "shut", "link"}
                                                      : std::vector<std::string>{"read 33/1", "shut"};
        EXPECT_EQ(m_sink.events, expected);
        // In the reconnect pass this ends the connection that the handler opened; in the other
        // pass nothing is connected any more.
        m_engine->disconnect();
    }
}

// An orderly close by the server is reported as an error alone, without a "shut" beside it, and
// the engine is no longer alive afterwards.
TEST_F(SocketEngineTest, PeerCloseIsErrorMinusOne) {
    LoopbackServer server;
    establish(server);
    server.closeClient();
    ASSERT_TRUE(runUntil([&] { return m_sink.has("error -1"); }));
    EXPECT_FALSE(m_sink.has("shut"));
    EXPECT_FALSE(m_engine->isAlive());
}

TEST_F(SocketEngineTest, RefusedConnectIsErrorFour) {
    RefusingPort refusing;
    // connect() returning true only means that the attempt was taken on. The refusal reaches the
    // sink in a later frame.
    ASSERT_TRUE(m_engine->connect("127.0.0.1", refusing.port()));
    ASSERT_TRUE(runUntil([&] { return !m_sink.events.empty(); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"error 4"}));
}

// Even an attempt that cannot begin returns true and stays silent until a frame runs, so a caller
// is never called back from inside its own connect().
TEST_F(SocketEngineTest, ConnectThatCannotStartIsErrorFourFromTheNextPoll) {
    ASSERT_TRUE(m_engine->connect("", 1));
    EXPECT_TRUE(m_sink.events.empty()) << "reported inside connect()";
    ASSERT_TRUE(runUntil([&] { return !m_sink.events.empty(); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"error 4"}));
}

// A listener whose accept queue is full, so a further handshake is never answered.
class FullListener {
public:
    // A backlog of 0 leaves hardly any room in the queue, and the three fillers use it up.
    // stopAccepting() has to come before the first frame, or the server's poll() would take
    // fillers out of the queue again.
    explicit FullListener(int family = AF_INET) : m_server(family, 0) {
        m_server.stopAccepting();
        for (int i = 0; i < 3; ++i) {
            // Non-blocking, because a filler that finds the queue full gets no answer and a
            // blocking connect() would hang the test.
            const int filler = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (family == AF_INET6) {
                sockaddr_in6 address{};
                address.sin6_family = AF_INET6;
                address.sin6_addr = in6addr_loopback;
                address.sin6_port = htons(static_cast<uint16_t>(m_server.port()));
                ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            } else {
                sockaddr_in address{};
                address.sin_family = AF_INET;
                address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                address.sin_port = htons(static_cast<uint16_t>(m_server.port()));
                ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
            }
            m_fillers.push_back(filler);
        }
        // Gives the fillers' handshakes time to fill the queue before a test connects.
        engine::HeadlessRunner().runFor(0.1);
    }
    // The fillers stay open for as long as the listener is in use. This body runs before m_server
    // is destroyed, so they close first.
    ~FullListener() {
        for (int filler : m_fillers) ::close(filler);
    }
    int port() const { return m_server.port(); }

private:
    LoopbackServer m_server;
    std::vector<int> m_fillers;
};

TEST_F(SocketEngineTest, ConnectTimeOutIsErrorZero) {
    FullListener full;
    // Well below the 3 seconds the wait allows, so the engine's own time-out is what ends it.
    engine().setSoTimeout(0.3f);
    ASSERT_TRUE(m_engine->connect("127.0.0.1", full.port()));
    ASSERT_TRUE(runUntil([&] { return !m_sink.events.empty(); }, 3));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"error 0"}));
}

// Pending connect errors other than a refusal, which loopback cannot produce, stand in through the reader
// of the pending error: every one fails the attempt with error 4, none counts as connected.
int g_pendingError = 0;
// Ignores the descriptor it is asked about and answers with g_pendingError, which a test sets
// before it installs this reader.
int fixedPendingError(int) {
    return g_pendingError;
}

TEST_F(SocketEngineTest, AnyPendingConnectErrorIsErrorFour) {
    LoopbackServer server;
    for (int error : {ECONNREFUSED, EHOSTUNREACH, ENETUNREACH, ECONNRESET, EACCES}) {
        SCOPED_TRACE(error);
        m_sink.events.clear();
        g_pendingError = error;
        net::setPendingErrorReader(fixedPendingError);
        // The server is real and would accept, so the error from the reader is the only reason for
        // this attempt to fail.
        ASSERT_TRUE(m_engine->connect("127.0.0.1", server.port()));
        const bool reported = runUntil([&] { return !m_sink.events.empty(); });
        // The reader is a global setting, not part of the engine. It is reset before the assertion
        // because a failing ASSERT_TRUE leaves the test at once and would hand the fake reader to
        // the tests that follow.
        net::setPendingErrorReader(nullptr);
        ASSERT_TRUE(reported);
        EXPECT_EQ(m_sink.events, (std::vector<std::string>{"error 4"}));
        EXPECT_FALSE(m_engine->isAlive());
    }
    // With the normal reader back, the same engine and server have to connect as usual.
    establish(server);
}

// The connection layer on a host with an IPv6 and an IPv4 address (set directly: the resolver here gives
// loopback names one family only).
class DualStackConnection : public net::MLClientNetDelegate {
public:
    std::vector<std::string> events;

    // A port4 of 0 means that the host has no IPv4 address: the connection then gets a null
    // pointer and has nothing to fall back to.
    void connectTo(int port6, int port4) {
        sockaddr_in6 six{};
        six.sin6_family = AF_INET6;
        six.sin6_addr = in6addr_loopback;
        six.sin6_port = htons(static_cast<uint16_t>(port6));
        sockaddr_in four{};
        four.sin_family = AF_INET;
        four.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        four.sin_port = htons(static_cast<uint16_t>(port4));
        net::MLClientInetAddress address;
        address.setAddresses("dual", &six, port4 > 0 ? &four : nullptr);
        setInetAddress(address);
        connect();
    }

protected:
    void onConnected() override { events.push_back("connected"); }
    void onConnectTimeout() override { events.push_back("time-out"); }
    void onDisconnected() override { events.push_back("disconnected"); }
    // The status is written as its number, in the same form as the events of RecordingSink.
    void onExceptionCaught(net::SocketStatus status) override {
        events.push_back("error " + std::to_string(static_cast<int>(status)));
    }
};

TEST_F(SocketEngineTest, AFailedOrTimedOutIPv6AttemptFallsBackToIPv4) {
    LoopbackServer four;
    RefusingPort refusing(AF_INET6);
    FullListener silent(AF_INET6);
    struct Case {
        const char* name;
        int port6;
    };
    // The two ways an IPv6 attempt can fail: a refusal comes at once, while the silent listener
    // costs the full 0.3 seconds before IPv4 is tried.
    for (const Case& c : {Case{"refused", refusing.port()}, Case{"timed out", silent.port()}}) {
        SCOPED_TRACE(c.name);
        const int accepted = four.accepted();
        engine::RefPtr<DualStackConnection> connection(new DualStackConnection);
        // RefPtr holds a reference of its own, so the one that came with new is given up here; the
        // object then goes away together with the RefPtr.
        connection->release();
        connection->setSoTimeout(0.3f);
        connection->connectTo(c.port6, four.port());
        ASSERT_TRUE(runUntil([&] { return !connection->events.empty(); }, 5));
        // "connected" has to be the only event: the failed IPv6 attempt is not reported when IPv4
        // takes over.
        EXPECT_EQ(connection->events, (std::vector<std::string>{"connected"}));
        EXPECT_EQ(connection->getInetAddress().getFamily(), AF_INET6) << "the configured address is kept";
        // The client can be connected before the server's next poll() has accepted it. The server
        // is shared by both passes, hence the comparison with the earlier count.
        ASSERT_TRUE(runUntil([&] { return four.accepted() == accepted + 1; }));
        connection->disconnect();
    }
}

// Counterpart of the fallback test: with a null IPv4 address the time-out itself has to be
// reported, once.
TEST_F(SocketEngineTest, AnIPv6AttemptWithoutAnIPv4AddressStillTimesOut) {
    FullListener silent(AF_INET6);
    engine::RefPtr<DualStackConnection> connection(new DualStackConnection);
    connection->release();
    connection->setSoTimeout(0.3f);
    connection->connectTo(silent.port(), 0);
    ASSERT_TRUE(runUntil([&] { return !connection->events.empty(); }, 5));
    EXPECT_EQ(connection->events, (std::vector<std::string>{"time-out"}));
}

TEST_F(SocketEngineTest, DisconnectWhileConnectingAbortsTheAttempt) {
    LoopbackServer server;
    ASSERT_TRUE(m_engine->connect("127.0.0.1", server.port()));
    // No frame has run since connect(), so there was no link to report and therefore no "shut"
    // either.
    m_engine->disconnect();
    // Besides exposing a late event, these frames let the server take in the aborted connection,
    // if it got that far, before establish() samples the accept count.
    runFor(0.2);
    EXPECT_TRUE(m_sink.events.empty());
    EXPECT_FALSE(m_engine->isAlive());
    establish(server);
}

TEST_F(SocketEngineTest, ReconnectsOnTheSameEngineAfterEveryKindOfEnd) {
    LoopbackServer server;
    RefusingPort refusing;
    // Each entry brings a live, already used connection to its end in a different way. The loop
    // then connects and exchanges again on the same engine, so key, cipher or buffer state left
    // over from the old connection would show up as a failed exchange.
    const std::vector<std::pair<const char*, std::function<void()>>> ends = {
        {"local disconnect", [&] { m_engine->disconnect(); }},
        {"peer close",
         [&] {
             server.closeClient();
             ASSERT_TRUE(runUntil([&] { return m_sink.has("error -1"); }));
         }},
        {"failed check sum",
         [&] {
             Bytes wire = server.packet(34, 1, payloadOf(6, 1));
             // Index 9 is the second byte behind the 8-byte header, so the header still reads
             // correctly and only the content is damaged.
             wire[9] ^= 0x40;
             server.sendRaw(wire);
             ASSERT_TRUE(runUntil([&] { return m_sink.has("shut"); }));
         }},
        {"refused connect",
         [&] {
             // Called while the previous connection is still up, so this also covers replacing a
             // live connection by one that fails.
             m_engine->connect("127.0.0.1", refusing.port());
             ASSERT_TRUE(runUntil([&] { return m_sink.has("error 4"); }));
         }},
        {"connect time-out",
         [&] {
             FullListener full;
             engine().setSoTimeout(0.3f);
             m_engine->connect("127.0.0.1", full.port());
             ASSERT_TRUE(runUntil([&] { return m_sink.has("error 0"); }, 3));
             // The time-out stays with the engine, so the short value is lifted before the loop
             // connects again.
             engine().setSoTimeout(5.0f);
         }},
    };
    for (const auto& [name, end] : ends) {
        SCOPED_TRACE(name);
        m_sink.events.clear();
        establish(server);
        exchange(server, 5);
        end();
        // The helpers and the ends search the whole event list, so old entries are removed before
        // they can be mistaken for new ones.
        m_sink.events.clear();
        establish(server);
        exchange(server, 6);
        m_engine->disconnect();
    }
}

TEST_F(SocketEngineTest, FailedCheckSumShutsTheBrokenStream) {
    LoopbackServer server;
    establish(server);
    Bytes wire = server.packet(35, 1, payloadOf(10, 4));
    // One flipped bit in the fifth payload byte. The packet behind it is intact, yet must not be
    // read, since the stream counts as broken from the first failure on.
    wire[12] ^= 0x01;
    const Bytes behind = server.packet(35, 2, payloadOf(3, 4));
    wire.insert(wire.end(), behind.begin(), behind.end());
    server.sendRaw(wire);
    ASSERT_TRUE(runUntil([&] { return m_sink.has("shut"); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "shut"}));
    EXPECT_FALSE(m_engine->isAlive());
}

TEST_F(SocketEngineTest, ImpossibleHeadersShutTheStream) {
    // The first byte is the kind; bytes 2 and 3 are the size, low byte first. {0x01, 0x40} is
    // 0x4001 = 16385, one above the largest size, and 7 is one below the header's own length. In
    // the first entry the size of 12 is fine, so only the kind is wrong.
    const std::vector<std::pair<const char*, Bytes>> headers = {
        {"kind 3", {3, 0, 12, 0, 0, 0, 0, 0}},
        {"size below 8", {2, 0, 7, 0, 0, 0, 0, 0}},
        {"size above 16384", {2, 0, 0x01, 0x40, 0, 0, 0, 0}},
    };
    LoopbackServer server;
    for (const auto& [name, header] : headers) {
        SCOPED_TRACE(name);
        // Each header ends its connection, so each pass needs a new one.
        establish(server);
        m_sink.events.clear();
        server.sendRaw(header);
        ASSERT_TRUE(runUntil([&] { return m_sink.has("shut"); }));
        EXPECT_EQ(m_sink.events, (std::vector<std::string>{"shut"}));
    }
}

TEST_F(SocketEngineTest, TailOfOneConnectionNeverReachesTheNext) {
    LoopbackServer server;
    for (bool peerClose : {false, true}) {
        SCOPED_TRACE(peerClose ? "peer close" : "local disconnect");
        establish(server);
        const Bytes wire = server.packet(36, 1, payloadOf(20, 5));
        // Six bytes are less than a header, so they can only wait. If they outlived the
        // connection, the next stream's first header would be read six bytes out of place.
        server.sendRaw(Bytes(wire.begin(), wire.begin() + 6));
        ASSERT_TRUE(runUntil([&] { return engine().pendingBytes() == 6; }));
        if (peerClose) {
            server.closeClient();
            ASSERT_TRUE(runUntil([&] { return m_sink.has("error -1"); }));
        } else {
            m_engine->disconnect();
        }
        // Checked before the next connect: ending the connection clears the tail, whichever side
        // ended it.
        EXPECT_EQ(engine().pendingBytes(), 0);
        establish(server);
        exchange(server, 7);
        m_engine->disconnect();
    }
}

TEST_F(SocketEngineTest, BurstLongerThanTheStagingAreaKeepsTheConnection) {
    LoopbackServer server;
    establish(server);
    // Five 10000-byte packets written before the client polls: more than two staging areas at once, so
    // that a receive meets a pending tail.
    Bytes burst;
    for (uint16_t sub = 1; sub <= 5; ++sub) {
        // 9992 payload bytes and 8 of header make 10000, so the burst is 50000 bytes.
        const Bytes wire = server.packet(37, sub, payloadOf(9992, static_cast<uint8_t>(sub)));
        burst.insert(burst.end(), wire.begin(), wire.end());
    }
    server.sendRaw(burst);
    ASSERT_TRUE(runUntil([&] { return m_sink.payloads.size() == 5 || m_sink.has("shut"); }));
    EXPECT_EQ(m_sink.events, (std::vector<std::string>{"link", "read 37/1", "read 37/2", "read 37/3",
                                                       "read 37/4", "read 37/5"}));
    EXPECT_EQ(m_sink.payloads.back(), payloadOf(9992, 5));
    EXPECT_TRUE(m_engine->isAlive());
}

TEST_F(SocketEngineTest, SendIsBoundedAndARefusalLeavesTheCipherAlone) {
    // One byte more than the limit, so the same buffer serves the maximal, the oversized and the
    // small sends.
    Bytes large(net::SIZE_TCP_MAX_PAYLOAD + 1, 0x5A);
    EXPECT_FALSE(m_engine->send(1, 1, large.data(), 4)) << "not established";
    LoopbackServer server;
    establish(server);
    EXPECT_FALSE(m_engine->send(1, 1, large.data(), net::SIZE_TCP_MAX_PAYLOAD + 1));
    EXPECT_FALSE(m_engine->send(1, 1, large.data(), -1));
    // Null data is refused when a size comes with it; establish() shows that null with size 0 is
    // accepted.
    EXPECT_FALSE(m_engine->send(1, 1, nullptr, 4));
    // Two maximal packets in one frame: the second does not fit the send buffer and is refused whole.
    EXPECT_TRUE(m_engine->send(1, 2, large.data(), net::SIZE_TCP_MAX_PAYLOAD));
    // The state is taken after the first large packet went through, so the comparison isolates the
    // refused one. Had the refused send moved key, count or offset on, the server's cipher would
    // fall out of step and the next accepted packet would be unreadable.
    const net::CipherState before = engine().cipherState();
    EXPECT_FALSE(m_engine->send(1, 3, large.data(), net::SIZE_TCP_MAX_PAYLOAD));
    EXPECT_EQ(engine().cipherState().sendPacketCount, before.sendPacketCount);
    EXPECT_EQ(engine().cipherState().sendKey, before.sendKey);
    EXPECT_EQ(engine().cipherState().sendOffset, before.sendOffset);
    // Waiting for the large packet means that frames have emptied the send buffer, so the small
    // packet below has room again.
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 2; }));
    EXPECT_TRUE(m_engine->send(1, 4, large.data(), 100));
    ASSERT_TRUE(runUntil([&] { return server.received().size() == 3; }));
    EXPECT_FALSE(server.brokenInput());
    EXPECT_EQ(server.received()[1].payload.size(), static_cast<size_t>(net::SIZE_TCP_MAX_PAYLOAD));
    EXPECT_EQ(server.received()[2].sub, 4);
}

// Uses the client socket without the engine. Frames are still needed, because the server accepts
// and reads in its poll().
TEST(ClientSocket, WritingToAClosedPeerFailsWithoutASignal) {
    LoopbackServer server;
    net::MLClientInetAddress address;
    address.setIp("127.0.0.1");
    address.setPort(server.port());
    EXPECT_EQ(address.getHostAddress(), "127.0.0.1:" + std::to_string(server.port()));
    net::MLClientScoket socket;
    socket.setInetAddress(address);
    ASSERT_TRUE(socket.ccConnect());
    engine::HeadlessRunner runner;
    // ccConnect() only starts the connection; its progress is asked for again in each frame until
    // both sides see it.
    ASSERT_TRUE(runner.runUntil(
        [&] { return server.hasClient() && socket.ccIsConnected() == net::SocketStatusConnected; }, 5));
    server.closeClient();
    // The first write after the peer's close is answered by a reset; a later one fails with EPIPE, which
    // must come back as -1 instead of a SIGPIPE that ends the process.
    const char bytes[64] = {};
    int result = 0;
    // Writes once per frame and keeps the last result, since the number of writes that still
    // succeed after the close is not fixed.
    ASSERT_TRUE(runner.runUntil([&] { return (result = socket.ccWrite(bytes, sizeof bytes)) == -1; }, 5));
    EXPECT_EQ(result, -1);
    socket.ccDisconnect();
    // After ccDisconnect() the socket has given up its descriptor and is back in the idle state.
    EXPECT_EQ(socket.descriptor(), -1);
    EXPECT_FALSE(socket.ccIsSocketVaild(true));
    EXPECT_EQ(socket.ccIsConnected(), net::SocketStatusIdle);
}

// A socket whose send buffer is full answers "not now" (-2), not a failure, and takes bytes again once the
// peer has read.
TEST(ClientSocket, AFullSendBufferIsNotAFailure) {
    LoopbackServer server;
    net::MLClientInetAddress address;
    address.setIp("127.0.0.1");
    address.setPort(server.port());
    net::MLClientScoket socket;
    socket.setInetAddress(address);
    ASSERT_TRUE(socket.ccConnect());
    engine::HeadlessRunner runner;
    ASSERT_TRUE(runner.runUntil(
        [&] { return server.hasClient() && socket.ccIsConnected() == net::SocketStatusConnected; }, 5));
    // No frame runs while writing, so the server reads nothing meanwhile.
    std::vector<char> block(65536, 0);
    int result = 0;
    size_t written = 0;
    // Stops at the first result that is not a positive count. The cap of 256 << 20 = 268435456
    // bytes only keeps the loop finite should the buffer never fill.
    while (written < (size_t(256) << 20) && (result = socket.ccWrite(block.data(), int(block.size()))) > 0) {
        written += size_t(result);
    }
    EXPECT_EQ(result, -2) << "after " << written << " bytes";
    // Now frames run again, so the server drains its side, and the one-byte write is retried until
    // there is room for it.
    ASSERT_TRUE(runner.runUntil([&] { return socket.ccWrite(block.data(), 1) == 1; }, 5));
    socket.ccDisconnect();
}

TEST_F(SocketEngineTest, ValidationPacketPrecedesTheLinkWhenSwitchedOn) {
    LoopbackServer server;
    server.expectValidation();
    // Both sides are switched before connecting, because the validation text is the first thing on
    // the wire.
    m_engine->setTCPValidate(true);
    establish(server);
    ASSERT_TRUE(runUntil([&] { return !server.validateText().empty(); }));
    Bytes packet;
    // The wire text uses two bytes for each character, and the bytes at offsets 0, 2, 4 and so on
    // make up the packet.
    for (size_t i = 0; i < server.validateText().size(); i += 2) packet.push_back(server.validateText()[i]);
    // Restores the packet in place, which is why its sub command can be read from the same buffer
    // afterwards.
    ASSERT_TRUE(
        net::QPCipher::restoreValidate(packet.data(), static_cast<int>(packet.size()), nettest::testKeys()));
    EXPECT_EQ(net::packetSub(packet.data()), net::CMD_KERNEL_VALIDATE);
    // Packets after the validation text have to go through as on a plain connection.
    exchange(server, 2);
}

TEST_F(SocketEngineTest, DescriptorsAboveTheSelectLimitWork) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 1200) {
        // The soft limit can be raised only up to the hard one. 1200 leaves room for the sockets
        // on top of the roughly 1100 descriptors opened below.
        limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 1200);
        setrlimit(RLIMIT_NOFILE, &limit);
    }
    if (limit.rlim_cur < 1200) GTEST_SKIP() << "descriptor limit too low to pass 1024";
    std::vector<int> spare;
    // The kernel hands out the lowest free descriptor. With the numbers up to 1100 taken, the
    // sockets made afterwards lie above 1023, the highest that select() can handle.
    while (spare.empty() || spare.back() < 1100) {
        const int descriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ASSERT_GE(descriptor, 0);
        spare.push_back(descriptor);
    }
    LoopbackServer server;
    establish(server);
    exchange(server, 8);
    m_engine->disconnect();
    for (int descriptor : spare) ::close(descriptor);
}

// Destroying the engine with a live connection has to stay silent, unlike disconnect(), which
// reports "shut".
TEST_F(SocketEngineTest, DestroyingAConnectedEngineReportsNothing) {
    LoopbackServer server;
    establish(server);
    m_sink.events.clear();
    net::ISocketEngine::destory(m_engine);
    // Keeps TearDown() from destroying the engine a second time; the last call of this test
    // confirms that null is accepted there.
    m_engine = nullptr;
    runFor(0.05);
    EXPECT_TRUE(m_sink.events.empty());
    net::ISocketEngine::destory(nullptr);
}

}  // namespace
