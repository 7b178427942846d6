// poll()-based event loop: listeners, connections, periodic tasks, a self-pipe for stop requests.
#include "devserver/EventLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iterator>

#include "engine/Log.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

// The loop that SIGINT and SIGTERM stop; requestStop() only touches an atomic flag and the wake pipe.
std::atomic<EventLoop*> g_signalLoop{nullptr};

void onStopSignal(int) {
    if (EventLoop* loop = g_signalLoop.load()) loop->requestStop();
}

// Accepted per listener per round, so one flood of connects cannot starve the connections.
constexpr int kAcceptsPerRound = 64;
// Read per connection per round, for fairness between a flooding peer and the others.
constexpr int kReadBytesPerRound = 64 * 1024;
// Longest wait of one round when nothing is due, so idle deadlines are checked.
constexpr int kMaximumWait = 1000;

std::string addressText(const sockaddr_storage& address, uint16_t& port) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(address);
        inet_ntop(AF_INET, &ipv4.sin_addr, text, sizeof text);
        port = ntohs(ipv4.sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(address);
        inet_ntop(AF_INET6, &ipv6.sin6_addr, text, sizeof text);
        port = ntohs(ipv6.sin6_port);
    } else {
        port = 0;
    }
    return text;
}

}  // namespace

EventLoop::EventLoop(const net::CipherKeys& keys, const ConnectionLimits& limits)
    : m_keys(keys), m_limits(limits), m_readBuffer(net::SIZE_TCP_BUFFER) {
    int descriptors[2];
    if (::pipe2(descriptors, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = descriptors[0];
        m_wakeWrite = descriptors[1];
    } else {
        Log::writef(LogLevel::Error, "devserver: cannot create the wake pipe: %s", std::strerror(errno));
    }
}

EventLoop::~EventLoop() {
    shutdown();
    EventLoop* self = this;
    g_signalLoop.compare_exchange_strong(self, nullptr);
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
}

int64_t EventLoop::nowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool EventLoop::addListener(const ListenerOptions& options, uint16_t& boundPort, std::string& error) {
    if (options.service == nullptr) {
        error = "a listener needs a service";
        return false;
    }
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* result = nullptr;
    const std::string port = std::to_string(options.port);
    if (const int status = ::getaddrinfo(options.address.c_str(), port.c_str(), &hints, &result); status != 0) {
        error = "listen address " + options.address + " is not a numeric address: " + gai_strerror(status);
        return false;
    }
    const int descriptor = ::socket(result->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    bool ok = descriptor >= 0;
    if (ok) {
        const int one = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok = ::bind(descriptor, result->ai_addr, result->ai_addrlen) == 0 && ::listen(descriptor, 1024) == 0;
    }
    ::freeaddrinfo(result);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    if (ok) ok = ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (!ok) {
        error = "cannot listen on " + options.address + ":" + port + ": " + std::strerror(errno);
        if (descriptor >= 0) ::close(descriptor);
        return false;
    }
    Listener listener;
    listener.descriptor = descriptor;
    listener.options = options;
    addressText(bound, listener.port);
    boundPort = listener.port;
    m_listeners.push_back(std::move(listener));
    return true;
}

void EventLoop::addPeriodic(int intervalMilliseconds, std::function<void(int64_t)> task) {
    Periodic periodic;
    periodic.interval = intervalMilliseconds > 0 ? intervalMilliseconds : 1;
    periodic.due = nowMilliseconds() + periodic.interval;
    periodic.task = std::move(task);
    m_periodic.push_back(std::move(periodic));
}

void EventLoop::requestStop() {
    m_stop.store(true);
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    }
}

void EventLoop::stopOnSignals() {
    g_signalLoop.store(this);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

Connection* EventLoop::findConnection(uint64_t id) {
    const auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second.get();
}

int EventLoop::nextTimeout(int requested, int64_t now) const {
    int64_t wait = requested < 0 ? kMaximumWait : std::min<int64_t>(requested, kMaximumWait);
    for (const Periodic& periodic : m_periodic) wait = std::min(wait, std::max<int64_t>(0, periodic.due - now));
    for (const auto& [id, connection] : m_connections) {
        if (connection->isYielded()) return 0;
        if (connection->idleLimit() > 0)
            wait = std::min(wait, std::max<int64_t>(0, connection->lastActivity() + connection->idleLimit() - now));
    }
    return static_cast<int>(wait);
}

void EventLoop::acceptAll(Listener& listener) {
    for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int descriptor = ::accept4(listener.descriptor, reinterpret_cast<sockaddr*>(&peer), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
                Log::writef(LogLevel::Warn, "%s: accept failed: %s", listener.options.service->serviceName(),
                            std::strerror(errno));
            return;
        }
        uint16_t peerPort = 0;
        const std::string peerAddress = addressText(peer, peerPort);
        if (static_cast<int>(m_connections.size()) >= m_limits.maxConnections) {
            Log::writef(LogLevel::Warn, "%s: refused %s:%u: connection cap of %d reached",
                        listener.options.service->serviceName(), peerAddress.c_str(), peerPort,
                        m_limits.maxConnections);
            ::close(descriptor);
            continue;
        }
        const int one = 1;
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const uint64_t id = m_nextId++;
        auto connection = std::make_unique<Connection>(id, descriptor, peerAddress, peerPort,
                                                       *listener.options.service, m_keys, m_limits.outputBytes);
        connection->setLastActivity(nowMilliseconds());
        connection->setIdleLimit(static_cast<int64_t>(listener.options.idleSeconds) * 1000);
        Connection& added = *connection;
        m_connections.emplace(id, std::move(connection));
        Log::writef(LogLevel::Debug, "%s: accepted", added.describe().c_str());
        added.service().onConnectionOpened(added);
    }
}

void EventLoop::readFrom(Connection& connection) {
    int total = 0;
    // A yielded connection reads no more until its waiting packets are dispatched: the kernel's buffer,
    // not ours, holds what it keeps sending.
    while (!connection.isClosing() && !connection.isYielded() && total < kReadBytesPerRound) {
        const int room = std::min<int>(connection.receiveRoom(), static_cast<int>(m_readBuffer.size()));
        if (room <= 0) return;
        const ssize_t received = ::recv(connection.descriptor(), m_readBuffer.data(), static_cast<size_t>(room), 0);
        if (received > 0) {
            total += static_cast<int>(received);
            connection.setLastActivity(nowMilliseconds());
            connection.receive(m_readBuffer.data(), static_cast<int>(received));
            continue;
        }
        if (received == 0) {
            connection.close("closed by the peer");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            connection.close(std::string("read failed: ") + std::strerror(errno));
        }
        return;
    }
}

void EventLoop::writeTo(Connection& connection) {
    while (connection.outputSize() > 0) {
        const ssize_t sent = ::send(connection.descriptor(), connection.output(), connection.outputSize(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.consumeOutput(static_cast<size_t>(sent));
            continue;
        }
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        connection.close(std::string("write failed: ") + (sent < 0 ? std::strerror(errno) : "no progress"));
        return;
    }
}

void EventLoop::closeConnection(std::map<uint64_t, std::unique_ptr<Connection>>::iterator found) {
    Connection& connection = *found->second;
    if (connection.closedForFault()) {
        Log::writef(LogLevel::Warn, "%s closed: %s", connection.describe().c_str(),
                    connection.closeReason().c_str());
    } else {
        Log::writef(LogLevel::Debug, "%s closed: %s", connection.describe().c_str(),
                    connection.closeReason().c_str());
    }
    connection.service().onConnectionClosed(connection);
    m_connections.erase(found);
}

void EventLoop::runOnce(int timeoutMilliseconds) {
    std::vector<pollfd> descriptors;
    descriptors.reserve(1 + m_listeners.size() + m_connections.size());
    descriptors.push_back({m_wakeRead, POLLIN, 0});
    for (const Listener& listener : m_listeners) descriptors.push_back({listener.descriptor, POLLIN, 0});
    std::vector<uint64_t> polled;
    polled.reserve(m_connections.size());
    for (const auto& [id, connection] : m_connections) {
        short events = POLLIN;
        if (connection->outputSize() > 0) events |= POLLOUT;
        descriptors.push_back({connection->descriptor(), events, 0});
        polled.push_back(id);
    }

    const int ready = ::poll(descriptors.data(), descriptors.size(),
                             nextTimeout(timeoutMilliseconds, nowMilliseconds()));
    if (ready < 0 && errno != EINTR) {
        Log::writef(LogLevel::Error, "devserver: poll failed: %s", std::strerror(errno));
    }
    if (ready > 0 && (descriptors[0].revents & POLLIN) != 0) {
        char drain[64];
        while (::read(m_wakeRead, drain, sizeof drain) > 0) {
        }
    }
    // Packets that waited behind a yield go first: one costly request per connection and round.
    for (const auto& [id, connection] : m_connections) {
        if (connection->isYielded() && !connection->isClosing()) connection->resume();
    }
    if (ready > 0) {
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            if ((descriptors[1 + i].revents & POLLIN) != 0) acceptAll(m_listeners[i]);
        }
        const size_t first = 1 + m_listeners.size();
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = descriptors[first + i].revents;
            if (revents == 0) continue;
            Connection* connection = findConnection(polled[i]);
            if (connection == nullptr || connection->isClosing()) continue;
            if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) readFrom(*connection);
        }
    }

    const int64_t now = nowMilliseconds();
    for (Periodic& periodic : m_periodic) {
        if (now < periodic.due) continue;
        periodic.due = now + periodic.interval;
        periodic.task(now);
    }
    for (auto found = m_connections.begin(); found != m_connections.end();) {
        Connection& connection = *found->second;
        // Packets waiting behind a yield are activity the socket no longer shows.
        if (connection.isYielded()) connection.setLastActivity(now);
        if (!connection.isClosing() && connection.idleLimit() > 0 &&
            now - connection.lastActivity() >= connection.idleLimit())
            connection.close("idle for " + std::to_string(connection.idleLimit() / 1000) + " s", true);
        // Replies go out in the round that produced them; POLLOUT only matters for a backlog.
        if (!connection.isClosing() && connection.outputSize() > 0) writeTo(connection);
        if (connection.isClosing()) {
            auto next = std::next(found);
            closeConnection(found);
            found = next;
        } else {
            ++found;
        }
    }
}

void EventLoop::run() {
    while (!m_stop.load()) runOnce(-1);
    shutdown();
}

void EventLoop::shutdown() {
    while (!m_connections.empty()) {
        m_connections.begin()->second->close("server stopping");
        closeConnection(m_connections.begin());
    }
    for (Listener& listener : m_listeners) {
        if (listener.descriptor >= 0) ::close(listener.descriptor);
    }
    m_listeners.clear();
}

}  // namespace devserver
