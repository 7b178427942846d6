// Start-up and shut-down order of the devserver.
#include "devserver/DevServer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "devserver/mahjong/DealFile.h"
#include "engine/Log.h"
#include "net/DeploymentConfig.h"

namespace devserver {
namespace {

// A text file of at most 4 MiB (deal files), read whole.
bool readSmallFile(const std::string& path, std::string& text) {
    // Opened in binary mode so that the size measured by seeking and the bytes read agree on every
    // platform.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg() gives -1 on failure, which the first test catches. Exactly 4194304 bytes still pass,
    // one more is refused before anything is read into memory.
    if (size < 0 || size > (4 << 20)) return false;
    // The size check left the position at the end, so without this seek the text would come out
    // empty.
    in.seekg(0);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

namespace {

// The five characters XML gives a meaning inside an attribute value.
std::string escapeAttribute(const std::string& text) {
    // Works in one pass over the input, so an ampersand it inserts is not escaped again: a&b
    // becomes a&amp;b and goes no further. Bytes of multi-byte UTF-8 characters take the default
    // branch unchanged.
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

// write() may take only part of the content, so the loop goes on from the count reached so far. An
// interrupted call is repeated, and a result of 0 counts as failure, since it could otherwise
// repeat for ever. Empty content succeeds without a call.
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

std::string clientValuesXml(const std::string& address, uint16_t port, const ScriptTexts& texts) {
    std::string extra;
    // Keys and values are both escaped, and the order of the list is kept. A key given twice is
    // written twice.
    for (const auto& [key, value] : texts)
        extra += "\t<ScriptValueStr Key=\"" + escapeAttribute(key) + "\" Value=\"" + escapeAttribute(value) +
                 "\"/>\n";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<!-- Written by mahjong-devserver: where its login server listens. -->\n"
           "<ScriptValue>\n"
           "\t<ScriptValueStr Key=\"address\" Value=\"" +
           escapeAttribute(address) +
           "\"/>\n"
           "\t<ScriptValueInt Key=\"Port\" Value=\"" +
           std::to_string(port) + "\"/>\n" + extra + "</ScriptValue>\n";
}

bool writeClientValues(const std::string& path, const std::string& address, uint16_t port, std::string& error,
                       const ScriptTexts& texts) {
    // mkstemp makes the temporary file with mode 0600 in the target's directory, so the rename is atomic.
    std::string temporary = path + ".XXXXXX";
    // mkstemp replaces the six X characters in place, so from here on the string holds the real
    // name that the rename and the unlink need.
    const int descriptor = ::mkstemp(temporary.data());
    if (descriptor < 0) {
        error = "cannot create a file beside " + path + ": " + std::strerror(errno);
        return false;
    }
    // The chain stops at the first failure. fsync comes last and before the rename, so the final
    // name is moved only onto content that was already flushed.
    const bool written = ::fchmod(descriptor, 0600) == 0 &&
                         writeAll(descriptor, clientValuesXml(address, port, texts)) &&
                         ::fsync(descriptor) == 0;
    // close() may change errno, so the cause of a failed write is kept before it runs.
    const int savedErrno = errno;
    ::close(descriptor);
    // The rename is tried only after a complete write. On either failure the temporary file is
    // removed and a file already at the path keeps its old content.
    if (!written || ::rename(temporary.c_str(), path.c_str()) != 0) {
        error = "cannot write " + path + ": " + std::strerror(written ? errno : savedErrno);
        ::unlink(temporary.c_str());
        return false;
    }
    return true;
}

// The explicit stop() matters because the members' own destruction order would take the login and
// game servers away before the loop that still calls them.
DevServer::~DevServer() {
    stop();
}

bool DevServer::start(const DevServerOptions& options, std::string& error) {
    // A second start() first closes what an earlier one opened, so ports and the database are free
    // again.
    stop();
    if (!PasswordHasher::initialise()) {
        error = "libsodium cannot be initialised";
        return false;
    }
    const std::string configPath =
        options.configPath.empty() ? ServerConfig::defaultPath() : options.configPath;
    if (!ServerConfig::load(configPath, m_config, error)) return false;
    // Options are applied after the load, so they win over the settings file. An option that is
    // not set leaves the loaded value alone.
    if (options.listenAddress) m_config.listenAddress = *options.listenAddress;
    if (options.loginPort) m_config.loginPort = *options.loginPort;
    if (options.seed) m_config.game.seed = *options.seed;
    if (!options.dealPath.empty()) {
        std::string text;
        if (!readSmallFile(options.dealPath, text)) {
            error = "cannot read the deal file " + options.dealPath + " (missing, unreadable or above 4 MiB)";
            return false;
        }
        std::string reason;
        // The walls are parsed before any port is bound or database opened, so a faulty deal file
        // ends the start with nothing to undo.
        if (!mahjong::parseDealFile(text, m_dealtWalls, reason)) {
            error = "deal file " + options.dealPath + ": " + reason;
            return false;
        }
    }
    // This comes after the single overrides and beats them: a loginPort option of 7000 together
    // with freePorts still ends as 0.
    if (options.freePorts) {
        m_config.loginPort = 0;
        m_config.wechat.httpsPort = 0;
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
    // From here on the database is open, so each failure below goes through stop() before it
    // returns.
    if (!m_records.open(m_store, error)) {
        stop();
        return false;
    }

    m_hasher = std::make_unique<PasswordHasher>(m_config.passwordStrength);
    // As many connections as the system lets this process open: the loop clips max_connections to it.
    EventLoop::raiseDescriptorLimit();
    // The constructor reads the descriptor limit to clip the connection cap, so the limit has to
    // be raised before this line.
    m_loop = std::make_unique<EventLoop>(m_keys, m_config.limits);
    // The hashes run beside the loop; their results come back through the loop's poll set, so accounts,
    // rooms and the database stay on the loop's thread.
    m_workers = std::make_unique<HashWorkers>(*m_hasher, m_config.passwords.workers);
    if (!m_workers->started()) {
        error = "the password workers cannot start";
        stop();
        return false;
    }
    m_checks = std::make_unique<PasswordChecks>(*m_hasher, m_config.passwords);
    // The checks look a connection up by its id instead of keeping a pointer: one that closed
    // while its hash was running is simply found as null.
    m_checks->useWorkers(m_workers.get(), [this](uint64_t id) { return m_loop->findConnection(id); });
    // When the workers' descriptor turns readable, the loop calls runCompletions() within its
    // round, on its own thread.
    m_loop->addWatch(m_workers->readyDescriptor(), [this] { m_workers->runCompletions(); });
    m_login = std::make_unique<LoginServer>(m_config, m_store, *m_hasher);
    m_login->setPasswordChecks(m_checks.get());
    m_login->setRecordStore(&m_records);
    if (!m_login->storeNotices(error)) {
        stop();
        return false;
    }

    // The game servers bind first, so the login server's line announces a server that is wholly up.
    m_games = std::make_unique<GameServers>(m_config, m_store, *m_hasher, *m_loop);
    // A failure here also releases the loop, the workers and the database, through the same stop()
    // as the others.
    if (!m_games->start(error)) {
        stop();
        return false;
    }
    m_login->setGameDirectory(m_games.get());
    m_games->setPasswordChecks(m_checks.get());
    m_games->setRecorder(&m_recorder);
    if (!options.tableTracePath.empty())
        m_tableTrace = std::make_unique<TableTraceFiles>(options.tableTracePath);
    for (const auto& server : m_games->servers()) {
        // The servers receive pointers to data this object owns, or null when there are no walls
        // or no trace.
        server->setDealtWalls(m_dealtWalls.empty() ? nullptr : &m_dealtWalls);
        server->setTableTrace(m_tableTrace.get());
    }
    for (const auto& server : m_games->servers())
        m_listening.push_back({"game server " + std::to_string(server->entry().serverId),
                               m_config.listenAddress, server->port()});

    // The HTTPS side before the login server too, for the same reason.
    if (!startHttps(options, databasePath, configPath, error)) {
        // startHttps() does not clean up after itself; stop() takes down whatever part of the
        // HTTPS side it had already built.
        stop();
        return false;
    }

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
    // loginPort() searches for exactly this name. The port is the bound one, so a configured 0
    // shows up as the port the system chose.
    m_listening.push_back({"login server", m_config.listenAddress, bound});
    // Written last, once every port is bound, so that a client that finds the file finds the servers up.
    if (!options.clientValuesPath.empty() &&
        !writeClientValues(options.clientValuesPath, m_config.connectAddress(), bound, error,
                           m_httpsValues)) {
        stop();
        return false;
    }
    return true;
}

// Gives 0 before a successful start and after stop(), because the list is empty then.
uint16_t DevServer::loginPort() const {
    for (const ListeningSocket& socket : m_listening) {
        if (socket.name == "login server") return socket.port;
    }
    return 0;
}

// Without a loop it returns straight after stop(); otherwise it blocks until the loop ends.
void DevServer::run() {
    if (m_loop) m_loop->run();
    stop();
}

void DevServer::runOnce(int timeoutMilliseconds) {
    if (m_loop) m_loop->runOnce(timeoutMilliseconds);
}

// Closes nothing itself: the loop ends its round, and run() then calls stop().
void DevServer::requestStop() {
    if (m_loop) m_loop->requestStop();
}

void DevServer::stop() {
    // Connections and listeners first, so no handler runs against a closed database; then the workers,
    // whose undelivered results are dropped with the continuations that would have answered them.
    m_https.reset();
    // The loop's destructor closes the remaining connections and tells each one's service, so the
    // login and game servers must still exist here.
    m_loop.reset();
    m_weChat.reset();
    // This store was opened on the main store's database, so it has to close before m_store does.
    m_weChatStore.close();
    m_httpsValues.clear();
    m_workers.reset();
    m_login.reset();
    m_games.reset();
    // The login and game servers were given a raw pointer to the checks, so the checks go after
    // them, and the hasher they use goes after the checks.
    m_checks.reset();
    m_hasher.reset();
    // The records were opened on m_store, which is why they close first.
    m_records.close();
    m_store.close();
    m_listening.clear();
}

}  // namespace devserver
