// The devserver's single-threaded event loop: one poll() over every listening socket and every client
// connection of every service (the login server and the game servers, each on its own port), periodic
// tasks and watched descriptors (the hash workers' results). Promises: all service callbacks run on the
// thread that calls run()/runOnce(); only requestStop() may be called from elsewhere (another thread or a
// signal handler). Limits: connections in all and per peer address, the idle and packet clocks, a rest
// for a listener out of descriptors.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "devserver/Connection.h"
#include "devserver/ServerConfig.h"
#include "net/Cipher.h"

namespace devserver {

struct ListenerOptions {
    std::string address = "127.0.0.1";  // numeric IPv4 or IPv6 text
    uint16_t port = 0;                  // 0: a free port chosen by the system
    int idleSeconds = 0;                // silence after which a connection closes; 0: never
    IConnectionService* service = nullptr;
};

class EventLoop {
public:
    EventLoop(const net::CipherKeys& keys, const ConnectionLimits& limits);
    ~EventLoop();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Binds and listens. boundPort receives the actual port (useful with port 0). False with error.
    bool addListener(const ListenerOptions& options, uint16_t& boundPort, std::string& error);

    // A task run every intervalMilliseconds (at the first round after each interval passed).
    void addPeriodic(int intervalMilliseconds, std::function<void(int64_t nowMilliseconds)> task);
    // A descriptor joined to the poll set (the completions of another thread, an eventfd): onReadable runs
    // on the loop's thread in each round in which it is readable, before the connections are read.
    void addWatch(int descriptor, std::function<void()> onReadable);
    // The same, and onReadable also runs in the round in which dueIn() milliseconds have passed (dueIn
    // asked before each wait; negative: no time of its own). For a library with its own timers.
    void addWatch(int descriptor, std::function<void()> onReadable, std::function<int64_t()> dueIn);

    // One round: waits at most timeoutMilliseconds for activity (or the next due task or idle deadline),
    // accepts, reads and dispatches, writes, closes what must close.
    void runOnce(int timeoutMilliseconds);
    // Rounds until requestStop(); then closes every connection and listener.
    void run();
    // Async-signal-safe, any thread: makes run() return after the current round.
    void requestStop();
    bool stopRequested() const { return m_stop.load(); }

    // Makes SIGINT and SIGTERM call requestStop() on this loop and ignores SIGPIPE. One loop at a time.
    void stopOnSignals();

    size_t connectionCount() const { return m_connections.size(); }
    // Connections served beside the loop's own (the HTTPS side's) that count against max_connections too.
    void setOutsideConnections(std::function<size_t()> count) { m_outsideConnections = std::move(count); }
    // The cap of connections at once, after the clip to the descriptor limit.
    int maxConnections() const { return m_limits.maxConnections; }
    Connection* findConnection(uint64_t id);
    // Closes all connections and listeners (also done by the destructor).
    void shutdown();

    static int64_t nowMilliseconds();

    // Raises the soft limit of open descriptors to the hard one (the loop clips max_connections to what it
    // finds), once at start; returns the soft limit now in force.
    static long raiseDescriptorLimit();
    // Descriptors a loop keeps back from its connections: listeners, database files, log, its own pipes.
    static constexpr int kReservedDescriptors = 64;

private:
    struct Listener {
        int descriptor = -1;
        ListenerOptions options;
        // The service's name for the listener's log lines, taken once: they are also written when the
        // process is out of descriptors.
        std::string name;
        uint16_t port = 0;
        // Out of descriptors: not polled until then (a listener that cannot accept stays readable), and
        // the shortage is logged once until an accept succeeds again.
        int64_t pausedUntil = 0;
        bool shortageLogged = false;
    };
    struct Watch {
        int descriptor = -1;
        std::function<void()> onReadable;
        std::function<int64_t()> dueIn;
        int64_t dueAt = -1;
    };
    struct Periodic {
        int64_t interval = 0;
        int64_t due = 0;
        std::function<void(int64_t)> task;
    };

    void acceptAll(Listener& listener);
    void readFrom(Connection& connection);
    void writeTo(Connection& connection);
    void closeConnection(std::map<uint64_t, std::unique_ptr<Connection>>::iterator found);
    void closeClosing();
    int nextTimeout(int requested, int64_t now) const;

    const net::CipherKeys& m_keys;
    ConnectionLimits m_limits;
    std::vector<Listener> m_listeners;
    std::map<uint64_t, std::unique_ptr<Connection>> m_connections;
    std::vector<Periodic> m_periodic;
    std::vector<Watch> m_watches;
    std::function<size_t()> m_outsideConnections;
    // Live connections by peer address, for max_connections_per_address.
    std::map<std::string, int> m_perAddress;
    uint64_t m_nextId = 1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    std::atomic<bool> m_stop{false};
    std::vector<unsigned char> m_readBuffer;
};

}  // namespace devserver
