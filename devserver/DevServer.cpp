// Start-up and shut-down order of the devserver.
#include "devserver/DevServer.h"

#include "engine/Log.h"
#include "net/DeploymentConfig.h"

namespace devserver {

DevServer::~DevServer() {
    stop();
}

bool DevServer::start(const DevServerOptions& options, std::string& error) {
    stop();
    if (!PasswordHasher::initialise()) {
        error = "libsodium cannot be initialised";
        return false;
    }
    const std::string configPath =
        options.configPath.empty() ? ServerConfig::defaultPath() : options.configPath;
    if (!ServerConfig::load(configPath, m_config, error)) return false;
    if (options.listenAddress) m_config.listenAddress = *options.listenAddress;
    if (options.loginPort) m_config.loginPort = *options.loginPort;

    const std::string deploymentPath =
        options.deploymentPath.empty() ? net::DeploymentConfig::defaultPath() : options.deploymentPath;
    net::DeploymentConfig deployment;
    if (!deployment.load(deploymentPath, error) || !net::CipherKeys::fromConfig(deployment, m_keys, error))
        return false;

    const std::string databasePath =
        options.databasePath.empty() ? AccountStore::defaultPath() : options.databasePath;
    if (!m_store.open(databasePath, error)) return false;
    if (!m_records.open(m_store, error)) {
        stop();
        return false;
    }

    m_hasher = std::make_unique<PasswordHasher>(m_config.passwordStrength);
    m_loop = std::make_unique<EventLoop>(m_keys, m_config.limits);
    m_login = std::make_unique<LoginServer>(m_config, m_store, *m_hasher);
    m_login->setRecordStore(&m_records);
    if (!m_login->storeNotices(error)) {
        stop();
        return false;
    }

    // The game servers bind first, so the login server's line announces a server that is wholly up.
    m_games = std::make_unique<GameServers>(m_config, m_store, *m_hasher, *m_loop);
    if (!m_games->start(error)) {
        stop();
        return false;
    }
    m_login->setGameDirectory(m_games.get());
    for (const auto& server : m_games->servers())
        m_listening.push_back({"game server " + std::to_string(server->entry().serverId),
                               m_config.listenAddress, server->port()});

    ListenerOptions login;
    login.address = m_config.listenAddress;
    login.port = m_config.loginPort;
    login.idleSeconds = m_config.limits.loginIdleSeconds;
    login.service = m_login.get();
    uint16_t bound = 0;
    if (!m_loop->addListener(login, bound, error)) {
        stop();
        return false;
    }
    m_listening.push_back({"login server", m_config.listenAddress, bound});
    return true;
}

uint16_t DevServer::loginPort() const {
    for (const ListeningSocket& socket : m_listening) {
        if (socket.name == "login server") return socket.port;
    }
    return 0;
}

void DevServer::run() {
    if (m_loop) m_loop->run();
    stop();
}

void DevServer::runOnce(int timeoutMilliseconds) {
    if (m_loop) m_loop->runOnce(timeoutMilliseconds);
}

void DevServer::requestStop() {
    if (m_loop) m_loop->requestStop();
}

void DevServer::stop() {
    // Connections and listeners first, so no handler runs against a closed database.
    m_loop.reset();
    m_login.reset();
    m_games.reset();
    m_hasher.reset();
    m_records.close();
    m_store.close();
    m_listening.clear();
}

}  // namespace devserver
