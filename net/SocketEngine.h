// The client's TCP transport, in layers: address, raw non-blocking socket, frame-polled connection
// (MLClientNetDelegate), its sink-forwarding form (CSocket) and the socket engine that frames, enciphers,
// reassembles and dispatches packets (CSocketEngine behind ISocketEngine).
//
// Promises: everything runs on the main thread, inside the frame scheduler's poll; every event and sink
// call is synchronous; sinks are never owned and may be null. A sink may call disconnect(), connect() or
// send() on its own engine from inside a callback (the rest of that delivery is then discarded) but must
// not destroy the engine there. Failures arrive as codes through the sink, never as exceptions.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <memory>
#include <string>

#include "engine/Ref.h"
#include "net/Cipher.h"
#include "net/Packet.h"
#include "net/PacketStream.h"

namespace engine {
class Scheduler;
}

namespace net {

// Connection state of a MLClientNetDelegate.
enum SocketStatus : int32_t {
    SocketStatusIdle = 0,           // no connection; also after a read or write failure
    SocketStatusConnected = 1,      // established: the only state in which data flows
    SocketStatusConnecting = 2,     // non-blocking connect in progress
    SocketStatusDisconnected = 3,   // closed locally, or the attempt timed out
    SocketStatusConnectFailed = 4,  // the attempt failed
};

// Codes that onExceptionCaught() and onEventTCPSocketError() carry.
constexpr int SOCKET_ERROR_READ = -1;    // a failed read, or the peer closed the connection
constexpr int SOCKET_ERROR_WRITE = 0;    // a failed write
constexpr int SOCKET_ERROR_TIMEOUT = 0;  // the connect attempt timed out (the same code as a failed write)
constexpr int SOCKET_ERROR_CONNECT = 4;  // the connect attempt failed or could not start

// A server address resolved from a host text and a port. Resolution keeps both an IPv4 and an IPv6
// result when the host has them (AI_ADDRCONFIG: only families this machine can reach); the IPv6 one is
// used first and the connection falls back to IPv4 when the IPv6 attempt fails or times out.
class MLClientInetAddress {
public:
    MLClientInetAddress();

    // Stores the host text and resolves it; a failed resolution leaves both addresses unresolved.
    void setIp(const char* host);
    void setPort(int port);

    // The address in use: IPv6 (28 bytes) when the IPv6 flag is set, else IPv4 (16 bytes).
    const sockaddr* getSocketAddr() const;
    socklen_t getLength() const;
    int getFamily() const;
    const char* getIp() const { return m_host.c_str(); }
    int getPort() const;
    // "host:port", at most 63 characters.
    std::string getHostAddress() const;

    // Resolves host (AI_ADDRCONFIG), fills the addresses of each family found and returns the IPv6 flag.
    bool isIPV6Net(const char* host);
    // The numeric text of the address that isIPV6Net() resolved (the IPv6 one when the flag is set), or an
    // empty text when resolution failed.
    std::string domainToIP(const char* host);

    bool isIPv6() const { return m_isIPv6; }
    bool hasIPv4() const { return m_hasIPv4; }
    bool isResolved() const { return m_isIPv6 || m_hasIPv4; }
    // Drops the IPv6 result so that the IPv4 one is used (the fall-back after a failed or timed-out IPv6
    // attempt). False when there is no IPv4 result to fall back to.
    bool fallBackToIPv4();
    // Takes addresses resolved elsewhere instead of resolving host (either may be null, each keeps its own
    // port): a host with results of both families where the resolver gives only one, as tests need.
    void setAddresses(const char* host, const sockaddr_in6* address6, const sockaddr_in* address4);

private:
    std::string m_host;
    bool m_isIPv6 = false;
    bool m_hasIPv4 = false;
    sockaddr_in m_address4{};
    sockaddr_in6 m_address6{};
};

// Reads the pending error of a connecting descriptor (SO_ERROR; 0 for none, nonzero also when it cannot
// be read). A test stands in for errors that loopback cannot produce by setting another reader; null
// restores the default.
using PendingErrorReader = int (*)(int descriptor);
void setPendingErrorReader(PendingErrorReader reader);

// The raw non-blocking descriptor (-1 when none) and a copy of the address to connect to.
class MLClientScoket {
public:
    MLClientScoket() = default;
    ~MLClientScoket();
    MLClientScoket(const MLClientScoket&) = delete;
    MLClientScoket& operator=(const MLClientScoket&) = delete;

    void setInetAddress(const MLClientInetAddress& address) { m_address = address; }
    const MLClientInetAddress& getInetAddress() const { return m_address; }
    int descriptor() const { return m_socket; }

    // Opens a non-blocking TCP stream socket of the address's family with no-delay on.
    bool ccInit();
    // Starts the connect; true when it completed or is in progress.
    bool ccConnect();
    // Closes the descriptor and forgets it, so a later connect opens a fresh one.
    void ccDisconnect();
    void ccClose();
    // One receive (EINTR retried). > 0 bytes read; 0 the peer closed; -1 failure; -2 nothing to read now.
    int ccRead(char* buffer, int size);
    // One send with MSG_NOSIGNAL (EINTR retried). >= 0 bytes written; -1 failure; -2 not writable now.
    int ccWrite(const char* buffer, int size);
    // A zero-time-out poll() for readability (forRead) or writability; false when no descriptor is open.
    // A descriptor in error or hung up counts as ready, so that the following read or write reports it.
    bool ccIsSocketVaild(bool forRead);
    // SocketStatusIdle without descriptor; Connecting until writable; then ConnectFailed for any pending
    // socket error, else Connected.
    SocketStatus ccIsConnected();

private:
    int m_socket = -1;
    MLClientInetAddress m_address;
};

// One connection serviced by the frame scheduler (registered at construction, removed at destruction):
// state machine, connect time-out, send and receive buffers. Reports through its virtual operations.
class MLClientNetDelegate : public engine::Ref {
public:
    // scheduler null: the director's scheduler.
    explicit MLClientNetDelegate(engine::Scheduler* scheduler = nullptr);
    ~MLClientNetDelegate() override;

    void setInetAddress(const MLClientInetAddress& address) { m_address = address; }
    const MLClientInetAddress& getInetAddress() const { return m_address; }
    void setSoTimeout(float seconds) { m_timeout = seconds; }
    float getSoTimeout() const { return m_timeout; }
    SocketStatus getStatus() const { return m_status; }

    // Starts an attempt unless connected or connecting. An attempt that cannot start is reported as
    // onExceptionCaught(4) from the next poll.
    void connect();
    // Connected: closes, state disconnected, onDisconnected(). Connecting: aborts the attempt silently.
    void disconnect();
    // Connected: closes, state idle, onDisconnected().
    void close();
    // Ends any connection or attempt (a connected one with onDisconnected()) and makes the next poll report
    // onExceptionCaught(4): for a connect that cannot even be started.
    void reportConnectFailure();
    // Queues bytes when connected and they fit; false (nothing queued) otherwise.
    bool send(const char* data, int size);
    bool isConnected() const { return m_status == SocketStatusConnected; }
    // Free bytes in the send buffer.
    int sendRoom() const { return SIZE_TCP_BUFFER - m_sendLength; }

    // The frame poll.
    void runSchedule(float dt);

protected:
    virtual void onMessageReceived(char* data, unsigned int size) { (void)data, (void)size; }
    virtual void onConnected() {}
    virtual void onConnectTimeout() {}
    virtual void onDisconnected() {}
    virtual void onExceptionCaught(SocketStatus status) { (void)status; }
    // How many bytes the next onMessageReceived() may take (a receive reads at most this many).
    virtual int receiveRoom() { return SIZE_TCP_BUFFER; }

private:
    enum class ReadResult { Read, Drained, EndPoll };
    ReadResult runRead();
    // False when writing must stop for this frame (socket full, or the connection failed).
    bool runWrite();
    bool startAttempt();
    // After a failed or timed-out IPv6 attempt: starts one over IPv4 when the host has such an address.
    bool retryOverIPv4();
    void failConnect();

    engine::Scheduler* m_scheduler;
    float m_elapsed = 0;
    float m_timeout = 5.0f;
    std::unique_ptr<char[]> m_sendBuffer;
    int m_sendLength = 0;
    MLClientInetAddress m_address;
    MLClientScoket m_socket;
    std::unique_ptr<char[]> m_receiveBuffer;
    SocketStatus m_status = SocketStatusIdle;
    bool m_failPending = false;
    // Bumped whenever the connection starts or ends, so a poll notices an event handler that
    // disconnected or reconnected.
    uint32_t m_generation = 0;
};

// Events of a CSocket, implemented by the socket engine.
class ISocketSink {
public:
    virtual ~ISocketSink() = default;
    virtual void onSocketLink() {}
    virtual void onSocketShut() {}
    virtual void onSocketTimeOut() {}
    virtual void onSocketError(int code) { (void)code; }
    virtual void onSocketData(void* data, int size) { (void)data, (void)size; }
    // How many bytes the next onSocketData() accepts.
    virtual int socketReceiveRoom() { return SIZE_TCP_BUFFER; }
};

// A MLClientNetDelegate that forwards its events to an ISocketSink.
class CSocket : public MLClientNetDelegate {
public:
    explicit CSocket(engine::Scheduler* scheduler = nullptr) : MLClientNetDelegate(scheduler) {}
    ~CSocket() override = default;

    void setSocketSink(ISocketSink* sink) { m_sink = sink; }
    // Closes an established connection first, stores host and port, starts the attempt. Returns 0.
    int connect(const char* host, int port);
    // -1 when not established or the bytes do not fit, else 1 (queued).
    int send(const char* data, int size);
    // Closes an established connection (shut event) or aborts an attempt (no event).
    void disconnect();
    bool isAlive() const { return isConnected(); }

protected:
    void onMessageReceived(char* data, unsigned int size) override;
    void onConnected() override;
    void onConnectTimeout() override;
    void onDisconnected() override;
    void onExceptionCaught(SocketStatus status) override;
    int receiveRoom() override;

private:
    ISocketSink* m_sink = nullptr;
};

// Events of a socket engine. Empty defaults; onEventTCPSocketRead's default drops the packet and keeps
// the connection.
class ISocketEngineSink {
public:
    virtual ~ISocketEngineSink() = default;
    // The connection is established (after the validation packet, when that is on).
    virtual void onEventTCPSocketLink() {}
    // The connection was closed by the local side (or dropped for a broken stream).
    virtual void onEventTCPSocketShut() {}
    // -1 read failure or peer close; 0 write failure or connect time-out; 4 connect failure.
    virtual void onEventTCPSocketError(int code) { (void)code; }
    // One deciphered packet other than the detect probe; data (the payload) is valid during the call only.
    // Returning false disconnects at once.
    virtual bool onEventTCPSocketRead(int main, int sub, void* data, int size) {
        (void)main, (void)sub, (void)data, (void)size;
        return true;
    }
    // A detect probe was received and answered.
    virtual void onEventTCPHeartTick() {}
};

class ISocketEngine {
public:
    virtual ~ISocketEngine() = default;
    virtual void setSocketEngineSink(ISocketEngineSink* sink) = 0;
    // Resets the cipher state and starts an attempt; true once it is under way (the outcome is an event).
    virtual bool connect(const char* url, int port) = 0;
    // Resets the cipher state; closes an established connection (shut event) or aborts an attempt.
    virtual bool disconnect() = 0;
    // Builds, enciphers and queues one packet. False (nothing sent, cipher state untouched) when not
    // established, size is outside 0..16372, data is null with a size, or the packet does not fit.
    virtual bool send(int main, int sub, void* data, int size) = 0;
    virtual bool isAlive() = 0;
    virtual void setTCPValidate(bool send) = 0;

    // scheduler null: the director's scheduler. keys null: CipherKeys::ensure() at each connect.
    static ISocketEngine* create(engine::Scheduler* scheduler = nullptr, const CipherKeys* keys = nullptr);
    // Deletes the engine (no event is reported); null is accepted.
    static void destory(ISocketEngine* engine);
};

class CSocketEngine : public ISocketEngine, public ISocketSink {
public:
    explicit CSocketEngine(engine::Scheduler* scheduler = nullptr, const CipherKeys* keys = nullptr);
    ~CSocketEngine() override;

    void setSocketEngineSink(ISocketEngineSink* sink) override { m_sink = sink; }
    bool connect(const char* url, int port) override;
    bool disconnect() override;
    bool send(int main, int sub, void* data, int size) override;
    bool isAlive() override;
    void setTCPValidate(bool send) override { m_validate = send; }

    // Connect time-out of the underlying connection (5 s by default).
    void setSoTimeout(float seconds);
    const CipherState& cipherState() const { return m_cipher.state(); }
    int pendingBytes() const { return m_reassembler.pending(); }

    // Enciphers the plain packet in buffer (length = payload + 8); returns the length to transmit or 0.
    int EncryptBuffer(unsigned char* buffer, int length, int capacity);
    // Deciphers one complete packet in place; returns its length or 0 when the check fails.
    int CrevasseBuffer(unsigned char* buffer, int length, int capacity);

protected:
    void onSocketLink() override;
    void onSocketShut() override;
    void onSocketTimeOut() override;
    void onSocketError(int code) override;
    void onSocketData(void* data, int size) override;
    int socketReceiveRoom() override { return m_reassembler.room(); }

private:
    void sendTCPValidate();
    void resetConnectionState();
    // One complete packet from the reassembler; false ends the delivery.
    bool dispatchPacket(unsigned char* packet, int size);

    ISocketEngineSink* m_sink = nullptr;
    CSocket* m_socket;
    bool m_validate = false;
    std::unique_ptr<unsigned char[]> m_validateBuffer;  // SIZE_TCP_BUFFER
    std::unique_ptr<unsigned char[]> m_sendPacket;      // SIZE_TCP_PACKET_BUFFER
    PacketReassembler m_reassembler;                    // holds the pending tail
    const CipherKeys* m_fixedKeys;
    PacketCipher m_cipher;
    // Bumped by every connect and disconnect, so dispatch notices a sink that ended or restarted the link.
    uint32_t m_generation = 0;
};

}  // namespace net
