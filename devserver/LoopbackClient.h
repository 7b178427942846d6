// Client-side helpers for driving a devserver over loopback, shared by the tests and the benchmark:
// a blocking client in the client cipher role (with raw-byte access for malformed input), a swarm of
// non-blocking clients served by one poll(), and a child process running mahjong-devserver.
// Every wait is bounded by a time-out; nothing here is used by the server itself.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/Cipher.h"
#include "net/PacketStream.h"

namespace devserver {

struct ReceivedPacket {
    uint16_t mainCommand = 0;
    uint16_t subCommand = 0;
    std::vector<unsigned char> payload;
};

class LoopbackClient {
public:
    explicit LoopbackClient(const net::CipherKeys& keys);
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    // Connects to 127.0.0.1:port (blocking, bounded). receiveBuffer > 0 sets SO_RCVBUF first; a source
    // address (another of 127.0.0.0/8) makes the client a peer of its own for the per-address limits.
    bool connect(uint16_t port, int receiveBuffer = 0, const std::string& sourceAddress = {});
    void close();
    bool isOpen() const { return m_descriptor >= 0; }
    int descriptor() const { return m_descriptor; }

    // Enciphers and sends one packet (the first carries the key word).
    bool send(uint16_t mainCommand, uint16_t subCommand, const void* data = nullptr, int size = 0);
    // Sends bytes as they are.
    bool sendRaw(const void* data, size_t size);
    // Enciphers a packet without sending it, for tests that damage it first.
    std::vector<unsigned char> encipher(uint16_t mainCommand, uint16_t subCommand, const void* data,
                                        int size);

    // The next packet, waiting at most timeoutMilliseconds; nullopt on time-out, close or a bad packet.
    std::optional<ReceivedPacket> receive(int timeoutMilliseconds);
    // Reads packets until one with the pair arrives; the packets before it are appended to skipped.
    std::optional<ReceivedPacket> receiveUntil(uint16_t mainCommand, uint16_t subCommand,
                                               int timeoutMilliseconds,
                                               std::vector<ReceivedPacket>* skipped = nullptr);
    // True when the server closes the connection within the time (packets meanwhile are dropped).
    bool waitForClose(int timeoutMilliseconds);
    bool closedByPeer() const { return m_peerClosed; }

private:
    bool fill(int timeoutMilliseconds);

    net::PacketCipher m_cipher;
    int m_descriptor = -1;
    std::vector<unsigned char> m_input;
    bool m_peerClosed = false;
};

// For clients of their own (many sockets on one poll): splits one plain packet off the front of a buffer of
// enciphered input (1; 0 when incomplete, -1 broken), and enciphers one packet in the client role.
int takePacket(std::vector<unsigned char>& input, net::PacketCipher& cipher, ReceivedPacket& packet);
std::vector<unsigned char> encipherPacket(net::PacketCipher& cipher, uint16_t mainCommand,
                                          uint16_t subCommand, const void* data, int size);

// Builds the logon (1,2) and registration (1,3) payloads as the client's logon scene does.
std::vector<unsigned char> makeLogonRequest(const std::string& account, const std::string& password);
std::vector<unsigned char> makeRegisterRequest(const std::string& account, const std::string& password,
                                               const std::string& nickname);

// Many clients logging on at once through one poll(): each connects, sends a logon, registers on code 1,
// and is done when its marquee (1,555) arrives.
class LogonSwarm {
public:
    LogonSwarm(const net::CipherKeys& keys, uint16_t port) : m_keys(keys), m_port(port) {}
    // Runs count clients with accounts prefix + index; returns how many completed their logon within the
    // time-out.
    int run(int count, const std::string& prefix, const std::string& password, int timeoutMilliseconds);

private:
    const net::CipherKeys& m_keys;
    uint16_t m_port;
};

// mahjong-devserver as a child process; its stdout is read for the listening lines, its stderr goes to a
// file. The destructor stops it (SIGTERM, then SIGKILL after a bound).
class ServerProcess {
public:
    ServerProcess() = default;
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    // Starts binary with arguments and waits (bounded) for the login server's listening line. cpu >= 0 pins
    // the child to that processor. stderrPath receives the server's log.
    bool start(const std::string& binary, const std::vector<std::string>& arguments,
               const std::string& stderrPath, int cpu = -1);
    // Sends signal (SIGTERM by default) and waits, bounded; returns the exit status (-1 when it had to be
    // killed or died of a signal).
    int stop(int signal = 15);
    bool running() const { return m_pid > 0; }
    uint16_t loginPort() const { return m_loginPort; }
    const std::vector<std::string>& listeningLines() const { return m_lines; }
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_stdout = -1;
    uint16_t m_loginPort = 0;
    std::vector<std::string> m_lines;
};

}  // namespace devserver
