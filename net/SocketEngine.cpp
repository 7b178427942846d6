// The socket layers and the socket engine: resolution, non-blocking connect, the frame poll, framing,
// cipher and dispatch of packets.
#include "net/SocketEngine.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Director.h"
#include "engine/Log.h"
#include "engine/Scheduler.h"

namespace net {

namespace {

// Reads per poll: a peer that keeps the socket readable must not hold the frame forever.
constexpr int kMaximumReadsPerPoll = 64;

const char* sinkText(const void* sink) {
    return sink ? "no null" : "null";
}

// Reading SO_ERROR also clears it, so a second call for the same failure returns 0. A getsockopt()
// that itself fails still yields a nonzero result (errno, or -1 when errno is 0), so the caller
// counts it as an error.
int readPendingError(int descriptor) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return errno != 0 ? errno : -1;
    return error;
}

// One pointer for the whole process: replacing it changes the outcome of ccIsConnected() for every
// socket.
PendingErrorReader pendingErrorReader = readPendingError;

}  // namespace

void setPendingErrorReader(PendingErrorReader reader) {
    pendingErrorReader = reader ? reader : readPendingError;
}

// ---------------------------------------------------------------------------------------------------------
// MLClientInetAddress

MLClientInetAddress::MLClientInetAddress() {
    m_address4.sin_family = AF_INET;
    m_address6.sin6_family = AF_INET6;
}

// Resolves afresh on each call and overwrites both stored addresses and both flags. The call
// blocks until the resolver has answered.
bool MLClientInetAddress::isIPV6Net(const char* host) {
    // Both structures are cleared below and later overwritten with resolver results that carry no
    // port, so the ports are set aside here and put back at the end. This lets CSocket::connect()
    // call setPort() before setIp().
    const in_port_t port4 = m_address4.sin_port;
    const in_port_t port6 = m_address6.sin6_port;
    m_isIPv6 = false;
    m_hasIPv4 = false;
    m_address4 = sockaddr_in{};
    m_address4.sin_family = AF_INET;
    m_address6 = sockaddr_in6{};
    m_address6.sin6_family = AF_INET6;
    // A null or empty host leaves both flags false, so isResolved() is false and startAttempt()
    // gives up without opening a socket.
    if (!host || !*host) return false;

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver would list the same address once for each type.
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_ADDRCONFIG;
    addrinfo* results = nullptr;
    int status = getaddrinfo(host, nullptr, &hints, &results);
    if (status != 0) {
        // A machine whose only addresses are loopback ones has no "configured" family for AI_ADDRCONFIG;
        // loopback names must still resolve there.
        hints.ai_flags = 0;
        status = getaddrinfo(host, nullptr, &hints, &results);
    }
    if (status != 0) return false;
    // The first result of each family is the one the resolver prefers.
    for (const addrinfo* result = results; result; result = result->ai_next) {
        // The two flags also mark a family as already taken, so later results of that family are
        // skipped. The length check keeps the copy from reading past a shorter address.
        if (result->ai_family == AF_INET && !m_hasIPv4 && result->ai_addrlen >= sizeof(sockaddr_in)) {
            std::memcpy(&m_address4, result->ai_addr, sizeof(sockaddr_in));
            m_hasIPv4 = true;
        } else if (result->ai_family == AF_INET6 && !m_isIPv6 && result->ai_addrlen >= sizeof(sockaddr_in6)) {
            std::memcpy(&m_address6, result->ai_addr, sizeof(sockaddr_in6));
            m_isIPv6 = true;
        }
    }
    freeaddrinfo(results);
    m_address4.sin_port = port4;
    m_address6.sin6_port = port6;
    return m_isIPv6;
}

// Not a plain query: it runs isIPV6Net() and so replaces the stored addresses. setIp() relies on
// that side effect and uses the returned text only to tell success from failure.
std::string MLClientInetAddress::domainToIP(const char* host) {
    const bool isIPv6 = isIPV6Net(host);
    if (!isIPv6 && !m_hasIPv4) return {};
    char text[NI_MAXHOST] = {};
    const sockaddr* address = isIPv6 ? reinterpret_cast<const sockaddr*>(&m_address6)
                                     : reinterpret_cast<const sockaddr*>(&m_address4);
    const socklen_t length = isIPv6 ? sizeof m_address6 : sizeof m_address4;
    if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return {};
    return text;
}

void MLClientInetAddress::setIp(const char* host) {
    m_host = host ? host : "";
    // The resolved socket addresses are kept as they are; no round trip through text.
    if (domainToIP(m_host.c_str()).empty()) {
        engine::Log::writef(engine::LogLevel::Warn, "MLClientInetAddress: cannot resolve %s", m_host.c_str());
    }
}

void MLClientInetAddress::setPort(int port) {
    // Both families get the port, so it still holds after fallBackToIPv4() switches the address in
    // use.
    const auto networkPort = htons(static_cast<uint16_t>(port));
    m_address4.sin_port = networkPort;
    m_address6.sin6_port = networkPort;
}

const sockaddr* MLClientInetAddress::getSocketAddr() const {
    return m_isIPv6 ? reinterpret_cast<const sockaddr*>(&m_address6)
                    : reinterpret_cast<const sockaddr*>(&m_address4);
}

socklen_t MLClientInetAddress::getLength() const {
    return m_isIPv6 ? sizeof m_address6 : sizeof m_address4;
}

int MLClientInetAddress::getFamily() const {
    return m_isIPv6 ? AF_INET6 : AF_INET;
}

int MLClientInetAddress::getPort() const {
    return ntohs(m_isIPv6 ? m_address6.sin6_port : m_address4.sin_port);
}

std::string MLClientInetAddress::getHostAddress() const {
    char text[64];
    std::snprintf(text, sizeof text, "%s:%u", m_host.c_str(), static_cast<unsigned>(getPort()));
    return text;
}

// Clearing the IPv6 flag makes a second call return false. That limits a connect to two attempts,
// one for each family, and ends the loop in startAttempt().
bool MLClientInetAddress::fallBackToIPv4() {
    if (!m_isIPv6 || !m_hasIPv4) return false;
    m_isIPv6 = false;
    return true;
}

void MLClientInetAddress::setAddresses(const char* host, const sockaddr_in6* address6,
                                       const sockaddr_in* address4) {
    m_host = host ? host : "";
    m_isIPv6 = address6 != nullptr;
    m_hasIPv4 = address4 != nullptr;
    m_address6 = address6 ? *address6 : sockaddr_in6{};
    m_address6.sin6_family = AF_INET6;
    m_address4 = address4 ? *address4 : sockaddr_in{};
    m_address4.sin_family = AF_INET;
}

// ---------------------------------------------------------------------------------------------------------
// MLClientScoket

MLClientScoket::~MLClientScoket() {
    ccClose();
}

bool MLClientScoket::ccInit() {
    NetLog::Log("MLClientScoket::ccInit");
    // Closing first means a repeated ccInit() does not leak the earlier descriptor.
    ccClose();
    // The family is fixed when the socket is created, so an address of the other family needs a
    // new descriptor. The callers close the socket before they set the IPv4 address.
    m_socket = ::socket(m_address.getFamily(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (m_socket < 0) {
        m_socket = -1;
        return false;
    }
    const int flags = fcntl(m_socket, F_GETFL, 0);
    const int noDelay = 1;
    // Non-blocking mode is essential because every call on this descriptor is made from the frame
    // poll. No-delay sends small packets at once instead of holding them back to be merged.
    if (flags < 0 || fcntl(m_socket, F_SETFL, flags | O_NONBLOCK) < 0 ||
        setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay) < 0) {
        ccClose();
        return false;
    }
    return true;
}

bool MLClientScoket::ccConnect() {
    NetLog::Log("MLClientScoket::ccConnect");
    if (m_socket < 0 && !ccInit()) return false;
    // Immediate completion is not told apart from a connect in progress: the caller enters the
    // connecting state either way, and the next poll finds the socket writable.
    if (::connect(m_socket, m_address.getSocketAddr(), m_address.getLength()) == 0) return true;
    // An interrupted non-blocking connect goes on in the background, like one in progress.
    return errno == EINPROGRESS || errno == EINTR;
}

void MLClientScoket::ccDisconnect() {
    NetLog::Log("MLClientScoket::ccDisconnect");
    ccClose();
}

void MLClientScoket::ccClose() {
    if (m_socket >= 0) ::close(m_socket);
    m_socket = -1;
}

// The size must be above 0: a zero-byte receive returns 0, which runRead() takes for a close by
// the peer.
int MLClientScoket::ccRead(char* buffer, int size) {
    if (m_socket < 0) return -1;
    for (;;) {
        const ssize_t n = ::recv(m_socket, buffer, static_cast<size_t>(size), 0);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

int MLClientScoket::ccWrite(const char* buffer, int size) {
    if (m_socket < 0) return -1;
    for (;;) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; otherwise
        // SIGPIPE would by default end the process. The kernel may take fewer bytes than offered,
        // so the caller must keep the rest.
        const ssize_t n = ::send(m_socket, buffer, static_cast<size_t>(size), MSG_NOSIGNAL);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return -2;
        return -1;
    }
}

bool MLClientScoket::ccIsSocketVaild(bool forRead) {
    if (m_socket < 0) return false;
    pollfd entry{m_socket, static_cast<short>(forRead ? POLLIN : POLLOUT), 0};
    int ready;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    // poll() reports error, hang-up and invalid-descriptor events even though they were not
    // requested, so they are tested next to the requested one.
    return ready > 0 && (entry.revents & (entry.events | POLLERR | POLLHUP | POLLNVAL)) != 0;
}

SocketStatus MLClientScoket::ccIsConnected() {
    if (m_socket < 0) return SocketStatusIdle;
    // Writability has to be tested first. While the handshake is still running there is no pending
    // error either, so reading the error alone would report a connection too early.
    if (!ccIsSocketVaild(false)) return SocketStatusConnecting;
    // Any pending error fails the attempt, whatever its kind (refusal, unreachable network, reset).
    if (pendingErrorReader(m_socket) != 0) return SocketStatusConnectFailed;
    return SocketStatusConnected;
}

// ---------------------------------------------------------------------------------------------------------
// MLClientNetDelegate

MLClientNetDelegate::MLClientNetDelegate(engine::Scheduler* scheduler)
    : m_scheduler(scheduler ? scheduler : &engine::Director::instance().scheduler()),
      m_sendBuffer(new char[SIZE_TCP_BUFFER]),
      m_receiveBuffer(new char[SIZE_TCP_BUFFER]) {
    // The callback holds a bare this pointer, so the destructor must remove the registration
    // before the object goes away.
    m_scheduler->scheduleUpdate(this, [this](float dt) { runSchedule(dt); });
}

MLClientNetDelegate::~MLClientNetDelegate() {
    m_scheduler->unscheduleUpdate(this);
}

void MLClientNetDelegate::connect() {
    if (m_status == SocketStatusConnected || m_status == SocketStatusConnecting) return;
    m_sendLength = 0;
    m_elapsed = 0;
    // A failure still waiting to be reported belongs to the previous attempt and must not be
    // delivered for the new one.
    m_failPending = false;
    ++m_generation;
    // The socket works on its own copy. A fall-back to IPv4 changes only that copy, so the next
    // connect() starts with IPv6 again.
    m_socket.setInetAddress(m_address);
    if (startAttempt()) {
        m_status = SocketStatusConnecting;
    } else {
        // The failure is only noted here and delivered by the next poll, so the caller gets no
        // event from inside its own connect() call.
        failConnect();
    }
}

// Tries the address in use and, if the attempt cannot even start, the IPv4 one. An unresolved
// address has nothing to fall back to and returns false on the first pass.
bool MLClientNetDelegate::startAttempt() {
    for (;;) {
        MLClientInetAddress address = m_socket.getInetAddress();
        if (address.isResolved() && m_socket.ccConnect()) return true;
        m_socket.ccClose();
        if (!address.fallBackToIPv4()) return false;
        m_socket.setInetAddress(address);
    }
}

bool MLClientNetDelegate::retryOverIPv4() {
    MLClientInetAddress address = m_socket.getInetAddress();
    if (!address.fallBackToIPv4()) return false;
    m_socket.ccClose();
    m_socket.setInetAddress(address);
    // The IPv4 attempt gets a time-out of its own.
    m_elapsed = 0;
    return startAttempt();
}

void MLClientNetDelegate::failConnect() {
    m_socket.ccClose();
    m_status = SocketStatusConnectFailed;
    m_failPending = true;
}

void MLClientNetDelegate::reportConnectFailure() {
    // The order matters: disconnect() clears m_failPending, so calling it after failConnect()
    // would lose the report.
    disconnect();
    failConnect();
}

void MLClientNetDelegate::disconnect() {
    m_failPending = false;
    if (m_status == SocketStatusConnected) {
        m_socket.ccDisconnect();
        // State, queue and generation are settled before the event. A handler that calls connect()
        // would otherwise be turned away as still connected, or have its new state overwritten.
        // Bytes still queued are dropped, not flushed.
        m_status = SocketStatusDisconnected;
        m_sendLength = 0;
        ++m_generation;
        onDisconnected();
    } else if (m_status == SocketStatusConnecting) {
        // The caller gave up on the attempt: nothing of it may be reported later.
        m_socket.ccDisconnect();
        m_status = SocketStatusDisconnected;
        ++m_generation;
    }
}

// Unlike disconnect(), this leaves a running attempt and a pending failure report alone and ends
// in the idle state.
void MLClientNetDelegate::close() {
    if (m_status != SocketStatusConnected) return;
    m_socket.ccClose();
    m_status = SocketStatusIdle;
    m_sendLength = 0;
    ++m_generation;
    onDisconnected();
}

bool MLClientNetDelegate::send(const char* data, int size) {
    // All or nothing: a block that does not fit is refused whole, so the stream never contains
    // half a packet. Accepted bytes are only copied here; the frame poll writes them.
    if (!data || size <= 0 || m_status != SocketStatusConnected || size > sendRoom()) return false;
    std::memcpy(m_sendBuffer.get() + m_sendLength, data, static_cast<size_t>(size));
    m_sendLength += size;
    return true;
}

// One poll does one of three things: report a noted failure, advance a running attempt, or move
// data on an established connection. The first two return early, so data starts to flow in the
// poll after onConnected().
void MLClientNetDelegate::runSchedule(float dt) {
    if (m_failPending) {
        // Cleared before the event, so a handler that starts a new connect() can note a failure of
        // its own.
        m_failPending = false;
        ++m_generation;
        onExceptionCaught(SocketStatusConnectFailed);
        return;
    }
    if (m_status == SocketStatusConnecting) {
        switch (m_socket.ccIsConnected()) {
            case SocketStatusConnecting:
                // The sum is compared before this frame's time is added. With a limit of 5 and
                // frames of 0.5, the tenth poll brings it to 5.0, the eleventh to 5.5, and the
                // twelfth times out.
                if (m_elapsed > m_timeout) {
                    // An IPv6 address that does not answer (a route that drops the handshake) must not keep a
                    // host with an IPv4 address out.
                    if (retryOverIPv4()) return;
                    m_socket.ccDisconnect();
                    m_status = SocketStatusDisconnected;
                    m_elapsed = 0;
                    ++m_generation;
                    onConnectTimeout();
                } else {
                    m_elapsed += dt;
                }
                return;
            case SocketStatusConnected:
                m_status = SocketStatusConnected;
                onConnected();
                return;
            default: {
                // A failed IPv6 attempt gets one more try over IPv4 when the host has such an address.
                if (retryOverIPv4()) return;
                m_socket.ccClose();
                m_status = SocketStatusConnectFailed;
                ++m_generation;
                onExceptionCaught(SocketStatusConnectFailed);
                return;
            }
        }
    }
    if (m_status != SocketStatusConnected) return;

    // Compared after each read: a handler may disconnect and reconnect within one callback, and
    // this number then shows that the loop's connection is gone.
    const uint32_t generation = m_generation;
    for (int reads = 0; reads < kMaximumReadsPerPoll && m_socket.ccIsSocketVaild(true); ++reads) {
        const ReadResult result = runRead();
        if (result == ReadResult::EndPoll) return;
        // An event handler ended or restarted the connection: the rest of this poll belongs to nobody.
        if (generation != m_generation || m_status != SocketStatusConnected) return;
        if (result == ReadResult::Drained) break;
    }
    // Writing comes after reading, so replies that handlers queued during this poll leave in the
    // same frame.
    while (m_sendLength > 0 && m_socket.ccIsSocketVaild(false)) {
        if (!runWrite()) return;
    }
}

MLClientNetDelegate::ReadResult MLClientNetDelegate::runRead() {
    // Never more than the receiver can stage, so a full read cannot overflow its working area.
    const int room = std::min(receiveRoom(), SIZE_TCP_BUFFER);
    if (room <= 0) return ReadResult::Drained;
    const int n = m_socket.ccRead(m_receiveBuffer.get(), room);
    if (n > 0) {
        onMessageReceived(m_receiveBuffer.get(), static_cast<unsigned int>(n));
        return ReadResult::Read;
    }
    if (n == -2) return ReadResult::Drained;
    // Both a close by the peer (0) and a failure (-1) end here. The state is idle before the
    // event, so the handler may call connect() at once.
    m_socket.ccClose();
    m_status = SocketStatusIdle;
    m_sendLength = 0;
    ++m_generation;
    onExceptionCaught(static_cast<SocketStatus>(SOCKET_ERROR_READ));
    return ReadResult::EndPoll;
}

bool MLClientNetDelegate::runWrite() {
    const int n = m_socket.ccWrite(m_sendBuffer.get(), m_sendLength);
    if (n == -2 || n == 0) return false;  // the socket is full for now; the rest goes next frame
    if (n < 0) {
        m_socket.ccClose();
        m_status = SocketStatusIdle;
        m_sendLength = 0;
        ++m_generation;
        onExceptionCaught(static_cast<SocketStatus>(SOCKET_ERROR_WRITE));
        return false;
    }
    // If 100 bytes were queued and 30 accepted, the remaining 70 move to the front, where send()
    // appends behind them. The ranges can overlap, hence memmove. Returning true lets the poll try
    // again while the socket is writable.
    m_sendLength -= n;
    if (m_sendLength > 0)
        std::memmove(m_sendBuffer.get(), m_sendBuffer.get() + n, static_cast<size_t>(m_sendLength));
    return true;
}

// ---------------------------------------------------------------------------------------------------------
// CSocket

int CSocket::connect(const char* host, int port) {
    // The host and port of this call are ignored while an attempt is running.
    if (getStatus() == SocketStatusConnecting) return 0;  // the running attempt continues
    if (isConnected()) disconnect();
    MLClientInetAddress address = getInetAddress();
    address.setPort(port);
    // The name is resolved synchronously here, so the frame waits for the resolver. A failed
    // resolution is not returned to the caller: it surfaces as a connect failure in the next poll.
    address.setIp(host);
    setInetAddress(address);
    MLClientNetDelegate::connect();
    return 0;
}

int CSocket::send(const char* data, int size) {
    if (!isConnected() || !MLClientNetDelegate::send(data, size)) return -1;
    return 1;
}

void CSocket::disconnect() {
    MLClientNetDelegate::disconnect();
}

void CSocket::onMessageReceived(char* data, unsigned int size) {
    if (m_sink) m_sink->onSocketData(data, static_cast<int>(size));
}

void CSocket::onConnected() {
    if (m_sink) m_sink->onSocketLink();
}

void CSocket::onConnectTimeout() {
    engine::Log::writef(engine::LogLevel::Info, "CSocket::onConnectTimeout %s.\n", sinkText(m_sink));
    if (m_sink) m_sink->onSocketTimeOut();
}

void CSocket::onDisconnected() {
    engine::Log::writef(engine::LogLevel::Info, "CSocket::onDisconnected %s.\n", sinkText(m_sink));
    if (m_sink) m_sink->onSocketShut();
}

void CSocket::onExceptionCaught(SocketStatus status) {
    engine::Log::writef(engine::LogLevel::Info, "CSocket::onSocketError %s.\n", sinkText(m_sink));
    if (m_sink) m_sink->onSocketError(static_cast<int>(status));
}

int CSocket::receiveRoom() {
    // Without a sink the full buffer is offered and onMessageReceived() discards what arrives, so
    // the socket keeps draining.
    return m_sink ? m_sink->socketReceiveRoom() : SIZE_TCP_BUFFER;
}

// ---------------------------------------------------------------------------------------------------------
// ISocketEngine and CSocketEngine

ISocketEngine* ISocketEngine::create(engine::Scheduler* scheduler, const CipherKeys* keys) {
    return new CSocketEngine(scheduler, keys);
}

void ISocketEngine::destory(ISocketEngine* engine) {
    delete engine;
}

CSocketEngine::CSocketEngine(engine::Scheduler* scheduler, const CipherKeys* keys)
    : m_socket(new CSocket(scheduler)),
      m_validateBuffer(new unsigned char[SIZE_TCP_BUFFER]),
      m_sendPacket(new unsigned char[SIZE_TCP_PACKET_BUFFER]),
      m_fixedKeys(keys),
      m_cipher(CipherRole::Client, keys) {
    m_socket->setSocketSink(this);
}

CSocketEngine::~CSocketEngine() {
    // Sinks first, so that closing the connection reports nothing; the socket's release removes its poll.
    m_sink = nullptr;
    m_socket->setSocketSink(nullptr);
    m_socket->disconnect();
    m_socket->release();
}

// Cipher state and unfinished tail belong to one connection only. Resetting the reassembler ends a
// feed() in progress, and the new generation tells a running dispatchPacket() that its connection
// is over.
void CSocketEngine::resetConnectionState() {
    m_cipher.reset();
    m_reassembler.reset();
    ++m_generation;
}

bool CSocketEngine::connect(const char* url, int port) {
    resetConnectionState();
    engine::Log::writef(engine::LogLevel::Info, "Connect %s", url ? url : "");
    // Looked up at each connect, not at construction, unless the creator supplied fixed keys.
    const CipherKeys* keys = m_fixedKeys ? m_fixedKeys : CipherKeys::ensure();
    m_cipher.setKeys(keys);
    if (!keys) {
        // Without the deployment's keys nothing can be said on a connection: the attempt fails.
        engine::Log::write(engine::LogLevel::Error, "Connect refused: no cipher keys are loaded");
        if (m_socket->getStatus() != SocketStatusConnecting) m_socket->reportConnectFailure();
        return true;
    }
    m_socket->connect(url ? url : "", port);
    return true;
}

bool CSocketEngine::disconnect() {
    // An aborted attempt raises no shut event, so the reset cannot be left to onSocketShut().
    resetConnectionState();
    m_socket->disconnect();
    return true;
}

bool CSocketEngine::isAlive() {
    return m_socket->isAlive();
}

void CSocketEngine::setSoTimeout(float seconds) {
    m_socket->setSoTimeout(seconds);
}

bool CSocketEngine::send(int main, int sub, void* data, int size) {
    if (!m_socket->isAlive()) return false;
    // The commands travel as 16-bit words: without the range check 0x10001 would silently be sent
    // as 1. The size limit keeps the copy below within m_sendPacket.
    if (size < 0 || size > SIZE_TCP_MAX_PAYLOAD || (size > 0 && !data) || main < 0 || main > 0xFFFF ||
        sub < 0 || sub > 0xFFFF) {
        engine::Log::writef(engine::LogLevel::Warn, "send refused: main %d sub %d size %d out of range", main,
                            sub, size);
        return false;
    }
    // Checked before enciphering: a refused packet must leave the cipher state as it was.
    const int wireLength =
        size + SIZE_TCP_HEADER + (m_cipher.state().sendPacketCount == 0 ? SIZE_TCP_KEY_WORD : 0);
    // A payload of 10 bytes counts as 18 with its 8-byte header, and the first packet of a
    // connection adds SIZE_TCP_KEY_WORD on top.
    if (wireLength > m_socket->sendRoom()) {
        engine::Log::writef(engine::LogLevel::Warn,
                            "send refused: main %d sub %d size %d does not fit the send buffer", main, sub,
                            size);
        return false;
    }
    // One buffer serves every packet, because CSocket::send() copies the bytes into the send queue
    // before this method returns. It is separate from the reassembler's packet buffer, so a
    // received payload can be passed straight back as data.
    unsigned char* packet = m_sendPacket.get();
    setPacketCommand(packet, static_cast<uint16_t>(main), static_cast<uint16_t>(sub));
    if (size > 0) std::memcpy(packet + SIZE_TCP_HEADER, data, static_cast<size_t>(size));
    const int length = EncryptBuffer(packet, size + SIZE_TCP_HEADER, SIZE_TCP_PACKET_BUFFER);
    if (length == 0) return false;
    // The socket answers 1 or -1, and -1 would convert to true, hence the comparison.
    return m_socket->send(reinterpret_cast<const char*>(packet), length) > 0;
}

int CSocketEngine::EncryptBuffer(unsigned char* buffer, int length, int capacity) {
    return m_cipher.encipher(buffer, length, capacity);
}

int CSocketEngine::CrevasseBuffer(unsigned char* buffer, int length, int capacity) {
    return m_cipher.decipher(buffer, length, capacity);
}

// The text goes straight to the socket, past send() and EncryptBuffer(), so it has no packet
// header and is not enciphered here. A failure is only logged, and the link event still follows.
void CSocketEngine::sendTCPValidate() {
    const int length = QPCipher::buildValidateText(m_validateBuffer.get(), SIZE_TCP_BUFFER, m_cipher.keys());
    if (length == 0 || m_socket->send(reinterpret_cast<const char*>(m_validateBuffer.get()), length) < 0) {
        engine::Log::write(engine::LogLevel::Warn, "validation packet not sent");
    }
}

void CSocketEngine::onSocketLink() {
    // Queued before the sink hears of the link, so the validation text precedes whatever the sink
    // sends from its link event.
    if (m_validate) sendTCPValidate();
    if (m_sink) m_sink->onEventTCPSocketLink();
}

void CSocketEngine::onSocketShut() {
    // Reset before the event, here and in the two handlers below: a sink may call connect() from
    // inside it, and a reset afterwards would wipe the state of the new connection.
    resetConnectionState();
    if (m_sink) m_sink->onEventTCPSocketShut();
}

void CSocketEngine::onSocketTimeOut() {
    resetConnectionState();
    if (m_sink) m_sink->onEventTCPSocketError(SOCKET_ERROR_TIMEOUT);
}

void CSocketEngine::onSocketError(int code) {
    resetConnectionState();
    if (m_sink) m_sink->onEventTCPSocketError(code);
}

void CSocketEngine::onSocketData(void* data, int size) {
    // Done and Stopped need no handling: whenever dispatchPacket() returns false, the connection
    // has already been ended or restarted. The other two results close the link, which the sink
    // sees as a shut event, not as an error code.
    const auto result = m_reassembler.feed(
        data, size, [this](unsigned char* packet, int length) { return dispatchPacket(packet, length); });
    if (result == PacketReassembler::Result::Overflow) {
        NetLog::Log("nRecvSize + dataSize >= SIZE_TCP_BUFFER");
        disconnect();
    } else if (result == PacketReassembler::Result::Broken) {
        NetLog::Log("broken stream: impossible packet header, disconnecting");
        disconnect();
    }
}

bool CSocketEngine::dispatchPacket(unsigned char* packet, int size) {
    // Taken before any sink call. A sink may disconnect or reconnect from its callback, and a
    // changed number then means that the remaining bytes belong to a dead connection.
    const uint32_t generation = m_generation;
    ++m_cipher.state().receivePacketCount;
    const int length = CrevasseBuffer(packet, size, SIZE_TCP_PACKET_BUFFER);
    // A failed check returns 0 and is caught here too. Past this test payloadSize cannot be
    // negative: a length of 20 leaves 12 bytes of payload, a length of 8 leaves none.
    if (length < SIZE_TCP_HEADER) {
        // The bytes of a failed packet went through the receive cipher wrongly: nothing after it can be
        // deciphered, so the stream is over.
        NetLog::Log("packet check failed: broken stream, disconnecting");
        disconnect();
        return false;
    }
    const int main = packetMain(packet);
    const int sub = packetSub(packet);
    unsigned char* payload = packet + SIZE_TCP_HEADER;
    const int payloadSize = length - SIZE_TCP_HEADER;

    // The probe is echoed with the same commands and payload and goes to the sink as a heart tick,
    // not as a packet. A refused echo does not end the connection.
    if (main == MDM_KN_COMMAND && sub == CMD_KERNEL_DETECT) {
        if (!send(main, sub, payload, payloadSize))
            NetLog::Log("detect probe echo dropped: send buffer full");
        if (m_sink) m_sink->onEventTCPHeartTick();
        return generation == m_generation;
    }

    engine::Log::writef(engine::LogLevel::Info, "REV- --main command---- %d -- Sub Command ----%d---\n", main,
                        sub);
    // Without a sink the packet is dropped, but delivery goes on. It has already been deciphered,
    // so the cipher stays in step with the stream.
    if (!m_sink) return true;
    const bool keep = m_sink->onEventTCPSocketRead(main, sub, payload, payloadSize);
    // Tested before keep: a sink that reconnected and then returned false would otherwise have its
    // new attempt aborted by the disconnect() below.
    if (generation != m_generation) return false;
    if (!keep) {
        disconnect();
        return false;
    }
    return true;
}

}  // namespace net
