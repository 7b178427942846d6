// poll()-based event loop: listeners, connections, periodic tasks, a self-pipe for stop requests.
#include "devserver/EventLoop.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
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

// The pointer is null once the registered loop is destroyed; a signal that arrives later is then
// ignored, as the handler stays installed.
void onStopSignal(int) {
    if (EventLoop* loop = g_signalLoop.load()) loop->requestStop();
}

// Accepted per listener per round, so one flood of connects cannot starve the connections.
constexpr int kAcceptsPerRound = 64;
// Read per connection per round, for fairness between a flooding peer and the others.
constexpr int kReadBytesPerRound = 64 * 1024;
// Longest wait of one round when nothing is due, so idle deadlines are checked.
constexpr int kMaximumWait = 1000;
// How long a listener rests after accept() ran out of descriptors.
constexpr int64_t kShortagePause = 1000;

// These errors mean a shortage in the process or the system that may pass, unlike a fault of the
// listening socket, so acceptAll() answers them with a pause.
bool outOfDescriptors(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// The text has no port in it because it serves as the key for counting connections per address.
// Another address family gives an empty text and port 0.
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

// One read buffer serves all connections, which works because readFrom() hands each block to its
// connection before the next read.
EventLoop::EventLoop(const net::CipherKeys& keys, const ConnectionLimits& limits)
    : m_keys(keys), m_limits(limits), m_readBuffer(net::SIZE_TCP_BUFFER) {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        // Some descriptors are kept back for other uses than connections. The result is at least
        // 1, even when the limit is smaller than that reserve.
        const long room = std::max<long>(1, static_cast<long>(limit.rlim_cur) - kReservedDescriptors);
        if (m_limits.maxConnections > room) {
            Log::writef(LogLevel::Warn,
                        "devserver: max_connections %d clipped to %ld by the limit of %ld open descriptors",
                        m_limits.maxConnections, room, static_cast<long>(limit.rlim_cur));
            m_limits.maxConnections = static_cast<int>(room);
        }
    }
    int descriptors[2];
    // Both ends are non-blocking: the draining loop in runOnce() has to end on an empty pipe, and
    // requestStop() must not hang on a full one inside a signal handler.
    if (::pipe2(descriptors, O_NONBLOCK | O_CLOEXEC) == 0) {
        m_wakeRead = descriptors[0];
        m_wakeWrite = descriptors[1];
    } else {
        // The loop still works without the pipe: requestStop() sets its flag, and run() sees it
        // when the current round ends, after a wait of at most kMaximumWait.
        Log::writef(LogLevel::Error, "devserver: cannot create the wake pipe: %s", std::strerror(errno));
    }
}

EventLoop::~EventLoop() {
    shutdown();
    // The pointer is cleared only if it still names this loop, so another loop that has since
    // taken over the signals keeps them.
    EventLoop* self = this;
    g_signalLoop.compare_exchange_strong(self, nullptr);
    if (m_wakeRead >= 0) ::close(m_wakeRead);
    if (m_wakeWrite >= 0) ::close(m_wakeWrite);
}

// Raises the soft limit to the hard one, which needs no privilege. Returns the limit now in force,
// or -1 when it is unknown or unlimited; a failed raise is only logged and the old limit is
// returned.
long EventLoop::raiseDescriptorLimit() {
    rlimit descriptors{};
    if (::getrlimit(RLIMIT_NOFILE, &descriptors) != 0) return -1;
    if (descriptors.rlim_cur < descriptors.rlim_max) {
        rlimit raised = descriptors;
        raised.rlim_cur = descriptors.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
            descriptors = raised;
        else
            Log::writef(LogLevel::Warn, "devserver: cannot raise the descriptor limit: %s",
                        std::strerror(errno));
    }
    return descriptors.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long>(descriptors.rlim_cur);
}

int64_t EventLoop::nowMilliseconds() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so the deadlines built on it
    // neither fire early nor hang. The values mean nothing as a time of day.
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
    // Numeric only: a host name is refused at once, with no name lookup that could block.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
    addrinfo* result = nullptr;
    const std::string port = std::to_string(options.port);
    if (const int status = ::getaddrinfo(options.address.c_str(), port.c_str(), &hints, &result);
        status != 0) {
        error = "listen address " + options.address + " is not a numeric address: " + gai_strerror(status);
        return false;
    }
    const int descriptor =
        ::socket(result->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_TCP);
    bool ok = descriptor >= 0;
    if (ok) {
        // Lets a restarted server bind its port while connections of the previous run are still in
        // TIME_WAIT.
        const int one = 1;
        ::setsockopt(descriptor, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        ok = ::bind(descriptor, result->ai_addr, result->ai_addrlen) == 0 && ::listen(descriptor, 1024) == 0;
    }
    ::freeaddrinfo(result);
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    // With port 0 the system picks the port, so the real one has to be read back from the socket
    // for boundPort.
    if (ok) ok = ::getsockname(descriptor, reinterpret_cast<sockaddr*>(&bound), &length) == 0;
    if (!ok) {
        error = "cannot listen on " + options.address + ":" + port + ": " + std::strerror(errno);
        if (descriptor >= 0) ::close(descriptor);
        return false;
    }
    Listener listener;
    listener.descriptor = descriptor;
    listener.options = options;
    listener.name = options.service->serviceName();
    addressText(bound, listener.port);
    boundPort = listener.port;
    m_listeners.push_back(std::move(listener));
    return true;
}

void EventLoop::addPeriodic(int intervalMilliseconds, std::function<void(int64_t)> task) {
    Periodic periodic;
    // An interval of 0 or less becomes 1 ms, so the due time always moves forward. The first run
    // comes one interval from now, not at once.
    periodic.interval = intervalMilliseconds > 0 ? intervalMilliseconds : 1;
    periodic.due = nowMilliseconds() + periodic.interval;
    periodic.task = std::move(task);
    m_periodic.push_back(std::move(periodic));
}

void EventLoop::addWatch(int descriptor, std::function<void()> onReadable) {
    // With no dueIn function the watch has no deadline: the -1 stands for none, and only a
    // readable descriptor triggers it.
    m_watches.push_back({descriptor, std::move(onReadable), nullptr, -1});
}

void EventLoop::addWatch(int descriptor, std::function<void()> onReadable, std::function<int64_t()> dueIn) {
    // dueIn is asked anew at the start of each round and answers in milliseconds from then; a
    // negative answer means no deadline for that round.
    m_watches.push_back({descriptor, std::move(onReadable), std::move(dueIn), -1});
}

void EventLoop::requestStop() {
    // The flag is set before the byte is written, so a loop woken by the byte is sure to find it.
    m_stop.store(true);
    if (m_wakeWrite >= 0) {
        const char byte = 1;
        // The result can be ignored: if the pipe is full, the bytes already in it wake the loop
        // just as well.
        [[maybe_unused]] const ssize_t written = ::write(m_wakeWrite, &byte, 1);
    }
}

void EventLoop::stopOnSignals() {
    // The loop is stored before the handlers are installed, so a signal arriving in between finds
    // its target. A later call on another loop takes the signals over.
    g_signalLoop.store(this);
    struct sigaction action {};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
    // Without this, a write to a connection the peer has closed could end the whole process. It
    // covers writes made without MSG_NOSIGNAL too.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// Ids come from a counter that only goes up, so an old id finds null and not some newer
// connection. Holders that outlive a round should keep the id, not the pointer.
Connection* EventLoop::findConnection(uint64_t id) {
    const auto found = m_connections.find(id);
    return found == m_connections.end() ? nullptr : found->second.get();
}

int EventLoop::nextTimeout(int requested, int64_t now) const {
    // Takes the nearest of all deadlines, capped at kMaximumWait. With -1 requested, a task due in
    // 300 ms and an idle limit 5000 ms away, the result is 300.
    int64_t wait = requested < 0 ? kMaximumWait : std::min<int64_t>(requested, kMaximumWait);
    for (const Periodic& periodic : m_periodic)
        wait = std::min(wait, std::max<int64_t>(0, periodic.due - now));
    for (const Watch& watch : m_watches) {
        // An overdue deadline counts as 0 here, because poll() would take a negative timeout as a
        // wait without end.
        if (watch.dueAt >= 0) wait = std::min(wait, std::max<int64_t>(0, watch.dueAt - now));
    }
    for (const Listener& listener : m_listeners) {
        if (listener.pausedUntil > now) wait = std::min(wait, listener.pausedUntil - now);
    }
    for (const auto& [id, connection] : m_connections) {
        // Its waiting packets are already in memory, so poll() would report nothing for them; the
        // round must not sleep.
        if (connection->isYielded()) return 0;
        if (connection->idleLimit() > 0)
            wait = std::min(wait,
                            std::max<int64_t>(0, connection->lastActivity() + connection->idleLimit() - now));
        // A partialSince() of 0 means that no packet is unfinished, so there is no packet
        // deadline.
        if (connection->packetLimit() > 0 && connection->partialSince() > 0)
            wait = std::min(
                wait, std::max<int64_t>(0, connection->partialSince() + connection->packetLimit() - now));
    }
    return static_cast<int>(wait);
}

void EventLoop::acceptAll(Listener& listener) {
    // Connections beyond the cap stay in the backlog, and the next poll() reports the listener as
    // readable again.
    for (int accepted = 0; accepted < kAcceptsPerRound; ++accepted) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        const int descriptor = ::accept4(listener.descriptor, reinterpret_cast<sockaddr*>(&peer), &length,
                                         SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            if (outOfDescriptors(errno)) {
                // The waiting peer stays in the backlog; polling the listener now would only spin.
                listener.pausedUntil = nowMilliseconds() + kShortagePause;
                if (!listener.shortageLogged)
                    Log::writef(LogLevel::Error,
                                "%s: accept failed: %s; not accepting for %lld ms at a time "
                                "until descriptors are free again",
                                listener.name.c_str(), std::strerror(errno),
                                static_cast<long long>(kShortagePause));
                listener.shortageLogged = true;
            } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) {
                // An empty backlog, an interrupting signal and a peer that gave up while queued
                // are ordinary and not logged. Each error ends the accepting for this round,
                // logged or not.
                Log::writef(LogLevel::Warn, "%s: accept failed: %s", listener.name.c_str(),
                            std::strerror(errno));
            }
            return;
        }
        // A successful accept ends the shortage, so the next one is logged again, while repeated
        // failures within one shortage give a single line.
        listener.shortageLogged = false;
        uint16_t peerPort = 0;
        const std::string peerAddress = addressText(peer, peerPort);
        // Connections kept outside this map count against the same cap, so the total for the
        // process stays within it.
        const size_t outside = m_outsideConnections ? m_outsideConnections() : 0;
        // A refused peer is accepted first and then closed, so it learns of the refusal at once
        // instead of waiting in the backlog.
        if (static_cast<int>(m_connections.size() + outside) >= m_limits.maxConnections) {
            Log::writef(LogLevel::Warn, "%s: refused %s:%u: connection cap of %d reached",
                        listener.name.c_str(), peerAddress.c_str(), peerPort, m_limits.maxConnections);
            ::close(descriptor);
            continue;
        }
        // The reference is to the stored count, which starts at 0 for a new address. With a limit
        // of 8, the ninth connection is refused. closeConnection() takes the count down again.
        int& fromAddress = m_perAddress[peerAddress];
        if (fromAddress >= m_limits.maxPerAddress) {
            Log::writef(LogLevel::Warn, "%s: refused %s:%u: %d connections from this address already",
                        listener.name.c_str(), peerAddress.c_str(), peerPort, fromAddress);
            ::close(descriptor);
            continue;
        }
        ++fromAddress;
        // Small replies leave at once instead of being held back until earlier data is
        // acknowledged.
        const int one = 1;
        ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const uint64_t id = m_nextId++;
        auto connection = std::make_unique<Connection>(
            id, descriptor, peerAddress, peerPort, *listener.options.service, m_keys, m_limits.outputBytes);
        // The idle clock starts at the accept, so a peer that connects and stays silent is timed
        // out too.
        connection->setLastActivity(nowMilliseconds());
        // Seconds become milliseconds. A setting of 0 gives a limit of 0, which runOnce() and
        // nextTimeout() treat as no limit.
        connection->setIdleLimit(static_cast<int64_t>(listener.options.idleSeconds) * 1000);
        connection->setPacketLimit(static_cast<int64_t>(m_limits.packetSeconds) * 1000);
        Connection& added = *connection;
        m_connections.emplace(id, std::move(connection));
        Log::writef(LogLevel::Debug, "%s: accepted", added.describe().c_str());
        // The service is told only once the connection is in the map, so findConnection() already
        // works for its id inside the handler.
        added.service().onConnectionOpened(added);
    }
}

void EventLoop::readFrom(Connection& connection) {
    int total = 0;
    // A yielded connection reads no more until its waiting packets are dispatched: the kernel's buffer,
    // not ours, holds what it keeps sending.
    while (!connection.isClosing() && !connection.isYielded() && total < kReadBytesPerRound) {
        // Never reads more than the connection can take in. With no room left the data stays in
        // the kernel's buffer, and TCP slows the sender.
        const int room = std::min<int>(connection.receiveRoom(), static_cast<int>(m_readBuffer.size()));
        if (room <= 0) return;
        const ssize_t received =
            ::recv(connection.descriptor(), m_readBuffer.data(), static_cast<size_t>(room), 0);
        if (received > 0) {
            // The limit is checked before each read, so a round can go over it by up to one block.
            total += static_cast<int>(received);
            connection.receive(m_readBuffer.data(), static_cast<int>(received), nowMilliseconds());
            continue;
        }
        if (received == 0) {
            // A result of 0 means that the peer has shut its side down. close() leaves the object
            // in the map; closeConnection() removes it later in the round.
            connection.close("closed by the peer");
        } else if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            connection.close(std::string("read failed: ") + std::strerror(errno));
        }
        return;
    }
}

void EventLoop::writeTo(Connection& connection) {
    while (connection.outputSize() > 0) {
        // MSG_NOSIGNAL turns a broken connection into an error result, even if stopOnSignals() was
        // never called.
        const ssize_t sent = ::send(connection.descriptor(), connection.output(), connection.outputSize(),
                                    MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            connection.consumeOutput(static_cast<size_t>(sent));
            continue;
        }
        // The unsent rest stays queued; the next round asks poll() for POLLOUT because
        // outputSize() is above 0.
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return;
        connection.close(std::string("write failed: ") + (sent < 0 ? std::strerror(errno) : "no progress"));
        return;
    }
}

// Connections leave the map only here, so that logging, the service's notice and the address count
// stay together. The iterator is invalid afterwards; callers that go on iterating fetch the next
// one first.
void EventLoop::closeConnection(std::map<uint64_t, std::unique_ptr<Connection>>::iterator found) {
    Connection& connection = *found->second;
    if (connection.closedForFault()) {
        Log::writef(LogLevel::Warn, "%s closed: %s", connection.describe().c_str(),
                    connection.closeReason().c_str());
    } else {
        Log::writef(LogLevel::Debug, "%s closed: %s", connection.describe().c_str(),
                    connection.closeReason().c_str());
    }
    // The service is told while the object is still whole and in the map.
    connection.service().onConnectionClosed(connection);
    // The entry is erased when its count reaches 0, so the map does not grow with each address
    // ever seen.
    if (const auto address = m_perAddress.find(connection.peerAddress());
        address != m_perAddress.end() && --address->second <= 0)
        m_perAddress.erase(address);
    m_connections.erase(found);
}

void EventLoop::closeClosing() {
    for (auto found = m_connections.begin(); found != m_connections.end();) {
        // Erasing from a map leaves its other iterators valid, so the next one can be taken before
        // the removal.
        auto next = std::next(found);
        if (found->second->isClosing()) closeConnection(found);
        found = next;
    }
}

// One round polls, then serves yielded packets, watches, reads, new connections and periodic
// tasks, and ends with a sweep over all connections for deadlines, output and removal.
void EventLoop::runOnce(int timeoutMilliseconds) {
    const int64_t started = nowMilliseconds();
    std::vector<pollfd> descriptors;
    descriptors.reserve(1 + m_watches.size() + m_listeners.size() + m_connections.size());
    // The wake pipe has slot 0, followed by the watches, the listeners and the connections. With
    // one watch and two listeners, listeners start at slot 2 and connections at slot 4; the code
    // after poll() relies on this order.
    descriptors.push_back({m_wakeRead, POLLIN, 0});
    for (Watch& watch : m_watches) {
        descriptors.push_back({watch.descriptor, POLLIN, 0});
        const int64_t dueIn = watch.dueIn ? watch.dueIn() : -1;
        watch.dueAt = dueIn >= 0 ? started + dueIn : -1;
    }
    const size_t firstListener = descriptors.size();
    for (const Listener& listener : m_listeners) {
        // A resting listener is left out: a negative descriptor is skipped by poll().
        const bool resting = listener.pausedUntil > started;
        // A resting listener keeps its slot, so the positions of the others still match.
        descriptors.push_back({resting ? -1 : listener.descriptor, POLLIN, 0});
    }
    const size_t firstConnection = descriptors.size();
    // Ids are kept instead of pointers, because a handler run earlier in the round may have ended
    // a connection.
    std::vector<uint64_t> polled;
    polled.reserve(m_connections.size());
    for (const auto& [id, connection] : m_connections) {
        // A held connection is not read (its packets wait), but a hang-up of its peer is seen at once.
        short events = connection->isHeld() ? POLLRDHUP : POLLIN;
        // Asked for only with output waiting: an idle socket is nearly always writable, and poll()
        // would return at once each round.
        if (connection->outputSize() > 0) events |= POLLOUT;
        descriptors.push_back({connection->descriptor(), events, 0});
        polled.push_back(id);
    }

    const int ready =
        ::poll(descriptors.data(), descriptors.size(), nextTimeout(timeoutMilliseconds, started));
    // After an error or an interrupting signal the poll results are not used, but the yielded
    // packets, timed work and closing below still run.
    if (ready < 0 && errno != EINTR) {
        Log::writef(LogLevel::Error, "devserver: poll failed: %s", std::strerror(errno));
    }
    if (ready > 0 && (descriptors[0].revents & POLLIN) != 0) {
        char drain[64];
        // Emptied completely, or the pipe would stay readable and each later poll() would return
        // at once. The read fails on the empty pipe, which ends the loop.
        while (::read(m_wakeRead, drain, sizeof drain) > 0) {
        }
    }
    // Packets that waited behind a yield go first: one costly request per connection and round.
    for (const auto& [id, connection] : m_connections) {
        // Runs whatever poll() returned, since a yielded connection made the timeout 0 and may be
        // the only work of the round.
        if (connection->isYielded() && !connection->isClosing()) connection->resume();
    }
    // Read again after the wait, so that deadlines which passed during poll() count in this round.
    const int64_t woken = nowMilliseconds();
    for (size_t i = 0; i < m_watches.size(); ++i) {
        const bool readable = ready > 0 && (descriptors[1 + i].revents & POLLIN) != 0;
        const bool due = m_watches[i].dueAt >= 0 && woken >= m_watches[i].dueAt;
        // A watch that is both readable and due is called once, and its handler is not told which
        // of the two it was.
        if (readable || due) m_watches[i].onReadable();
    }
    if (ready > 0) {
        for (size_t i = 0; i < polled.size(); ++i) {
            const short revents = descriptors[firstConnection + i].revents;
            if (revents == 0) continue;
            Connection* connection = findConnection(polled[i]);
            // Covers connections that a resumed request, a watch or an earlier read in this round
            // has already closed.
            if (connection == nullptr || connection->isClosing()) continue;
            if (connection->isHeld()) {
                if ((revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0)
                    connection->close("closed by the peer while its request was served");
            } else if ((revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                // A hang-up or socket error also goes through the read, so data sent before it is
                // still received and recv() reports the actual cause.
                readFrom(*connection);
            }
        }
        // Peers that hung up are gone before new ones are counted against the caps.
        closeClosing();
        for (size_t i = 0; i < m_listeners.size(); ++i) {
            // A resting listener was polled with a negative descriptor, so its revents is 0 and it
            // is skipped here.
            if ((descriptors[firstListener + i].revents & POLLIN) != 0) acceptAll(m_listeners[i]);
        }
    }

    const int64_t now = nowMilliseconds();
    for (Periodic& periodic : m_periodic) {
        if (now < periodic.due) continue;
        // The next run is set from now, not from the missed time, so late runs are not made up:
        // due at 1000 with an interval of 100 and reached at 1350, the task runs once and is next
        // due at 1450.
        periodic.due = now + periodic.interval;
        periodic.task(now);
    }
    for (auto found = m_connections.begin(); found != m_connections.end();) {
        Connection& connection = *found->second;
        // While the server keeps a connection waiting, neither its silence nor its unfinished packet is
        // the peer's doing.
        if (connection.isYielded() || connection.isHeld()) {
            connection.setLastActivity(now);
            if (connection.partialSince() > 0) connection.restartPartialClock(now);
        }
        // With a limit of 60000 ms and the last activity at 1000, the connection is closed in the
        // first round at or after 61000.
        if (!connection.isClosing() && connection.idleLimit() > 0 &&
            now - connection.lastActivity() >= connection.idleLimit())
            connection.close("idle for " + std::to_string(connection.idleLimit() / 1000) + " s", true);
        // Measured from partialSince() and not from the last activity, so this limit is separate
        // from the idle one.
        if (!connection.isClosing() && connection.packetLimit() > 0 && connection.partialSince() > 0 &&
            now - connection.partialSince() >= connection.packetLimit())
            connection.close("a packet unfinished " + std::to_string(connection.packetLimit() / 1000) +
                                 " s after its first byte",
                             true);
        // Replies go out in the round that produced them; POLLOUT only matters for a backlog.
        if (!connection.isClosing() && connection.outputSize() > 0) writeTo(connection);
        // Tested last, because the limits and the write just above can close the connection too;
        // it is then removed in this same round.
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
    // A stop requested before run() counts as well: no round is run and everything is closed here.
    shutdown();
}

void EventLoop::shutdown() {
    while (!m_connections.empty()) {
        // The map's first entry is fetched anew each time, since closeConnection() erases it.
        // close() comes first so that the log has a reason to show.
        m_connections.begin()->second->close("server stopping");
        closeConnection(m_connections.begin());
    }
    for (Listener& listener : m_listeners) {
        if (listener.descriptor >= 0) ::close(listener.descriptor);
    }
    // The emptied list makes a second call harmless: the destructor calls shutdown() again after
    // run(), and no descriptor is closed twice.
    m_listeners.clear();
}

}  // namespace devserver
