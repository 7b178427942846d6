// The group of game servers: start-up of each (rooms, listener), the shared probe and bot tasks, and the
// questions the login server and the servers ask about all of them.
#include "devserver/GameServer.h"

namespace devserver {

// Builds one GameServer for each configured entry, starts them and passes shared settings and
// questions on to the whole group. Starting a server links it to the group, restores its rooms,
// opens its listener and then stores the port that was bound. Two periodic tasks on the event loop
// drive detect probes and table rounds for the whole group. The lookups walk the same list in
// configuration order and answer with a fallback when nothing matches.
void GameServers::setRecorder(RoomRecorder* recorder) {
    for (const auto& server : m_servers) server->setRecorder(recorder);
}

void GameServers::setPasswordChecks(PasswordChecks* checks) {
    for (const auto& server : m_servers) server->setPasswordChecks(checks);
}

GameServers::GameServers(const ServerConfig& config, AccountStore& store, const PasswordHasher& hasher,
                         EventLoop& loop)
    : m_config(config), m_loop(loop) {
    for (const GameServerEntry& entry : config.servers)
        m_servers.push_back(std::make_unique<GameServer>(entry, config, store, hasher, loop));
}

// Stops at the first server that fails, with the reason in error; the periodic tasks are added
// after the last listener is open.
bool GameServers::start(std::string& error) {
    for (const auto& server : m_servers) {
        // The rooms are restored before the listener opens, so a client can't connect to a server
        // whose rooms are still missing.
        server->setGroup(this);
        if (!server->restoreRooms(error)) return false;
        ListenerOptions options;
        options.address = m_config.listenAddress;
        options.port = server->entry().port;
        options.idleSeconds = m_config.limits.loginIdleSeconds;
        options.service = server.get();
        uint16_t bound = 0;
        if (!m_loop.addListener(options, bound, error)) {
            error = "game server " + std::to_string(server->entry().serverId) + ": " + error;
            return false;
        }
        server->setPort(bound);
    }
    // The callbacks hold this, so the group must outlive their use by the loop.
    m_loop.addPeriodic(m_config.game.detectIntervalMilliseconds, [this](int64_t) {
        for (const auto& server : m_servers) server->probe();
    });
    // Bots, time-outs and the moves of the server at the tables: a round every 50 ms.
    m_loop.addPeriodic(50, [this](int64_t now) {
        for (const auto& server : m_servers) server->tick(now);
    });
    return true;
}

const GameServer* GameServers::find(uint16_t serverId) const {
    for (const auto& server : m_servers) {
        if (server->entry().serverId == serverId) return server.get();
    }
    return nullptr;
}

// Gives the port stored by start, or the configured one when the group has no server with this id.
uint16_t GameServers::listedPort(const GameServerEntry& server) const {
    const GameServer* found = find(server.serverId);
    return found != nullptr ? found->port() : server.port;
}

uint32_t GameServers::onlineCount(const GameServerEntry& server) const {
    const GameServer* found = find(server.serverId);
    return found != nullptr ? found->onlineCount() : 0;
}

// The first server that seats the user wins; 0 means no seat anywhere.
uint32_t GameServers::serverOfUser(uint32_t userId) const {
    for (const auto& server : m_servers) {
        if (server->seatsUser(userId)) return server->entry().serverId;
    }
    return 0;
}

uint32_t GameServers::serverOfUnstartedRoom(uint32_t userId) const {
    for (const auto& server : m_servers) {
        if (server->unstartedRoomOf(userId) != 0) return server->entry().serverId;
    }
    return 0;
}

}  // namespace devserver
