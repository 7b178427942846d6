// Start-up and shut-down order of the devserver.
#include "devserver/DevServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/Log.h"
#include "net/DeploymentConfig.h"

namespace devserver {
namespace {

// The five characters XML gives a meaning inside an attribute value.
std::string escapeAttribute(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&apos;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

bool writeAll(int descriptor, const std::string& content) {
    size_t written = 0;
    while (written < content.size()) {
        const ssize_t result = ::write(descriptor, content.data() + written, content.size() - written);
        if (result < 0 && errno == EINTR) continue;
        if (result <= 0) return false;
        written += static_cast<size_t>(result);
    }
    return true;
}

}  // namespace

std::string clientValuesXml(const std::string& address, uint16_t port) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Written by mahjong-devserver: where its login server listens. -->\n"
           "<ScriptValue>\n"
           "\t<ScriptValueStr Key=\"address\" Value=\"" +
           escapeAttribute(address) +
           "\"/>\n"
           "\t<ScriptValueInt Key=\"Port\" Value=\"" +
           std::to_string(port) +
           "\"/>\n"
           "</ScriptValue>\n";
}

bool writeClientValues(const std::string& path, const std::string& address, uint16_t port,
                       std::string& error) {
    // mkstemp makes the temporary file with mode 0600 in the target's directory, so the rename is atomic.
    std::string temporary = path + ".XXXXXX";
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool written = ::fchmod(descriptor, 0600) == 0 &&
                         writeAll(descriptor, clientValuesXml(address, port)) && ::fsync(descriptor) == 0;
    const int savedErrno = errno;
    ::close(descriptor);
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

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
    if (options.freePorts) {
        m_config.loginPort = 0;
        for (GameServerEntry& server : m_config.servers) server.port = 0;
    }

    const std::string deploymentPath =
        options.deploymentPath.empty() ? net::DeploymentConfig::defaultPath() : options.deploymentPath;
    net::DeploymentConfig deployment;
    if (!deployment.load(deploymentPath, error) || !net::CipherKeys::fromConfig(deployment, m_keys, error))
        return false;

    const std::string databasePath =
        options.databasePath.empty() ? AccountStore::defaultPath() : options.databasePath;
    if (!m_store.open(databasePath, error)) return false;

    m_hasher = std::make_unique<PasswordHasher>(m_config.passwordStrength);
    m_loop = std::make_unique<EventLoop>(m_keys, m_config.limits);
    m_login = std::make_unique<LoginServer>(m_config, m_store, *m_hasher);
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
    // Written last, once every port is bound, so that a client that finds the file finds the servers up.
    if (!options.clientValuesPath.empty() &&
        !writeClientValues(options.clientValuesPath, m_config.connectAddress(), bound, error)) {
        stop();
        return false;
    }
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
    m_store.close();
    m_listening.clear();
}

}  // namespace devserver
