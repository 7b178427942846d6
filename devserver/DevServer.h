// The devserver as one object: settings, cipher keys, database, event loop, the game servers of the list and
// the login server, all on the one loop. start() prepares everything and binds the ports; run()
// serves until requestStop() or a signal; stopping closes the sockets and then the database.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "devserver/AccountStore.h"
#include "devserver/EventLoop.h"
#include "devserver/GameServer.h"
#include "devserver/HandRecords.h"
#include "devserver/HashWorkers.h"
#include "devserver/HttpsServer.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordChecks.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RecordStore.h"
#include "devserver/ServerConfig.h"
#include "devserver/TestAuthority.h"
#include "devserver/WeChatService.h"
#include "devserver/WeChatStore.h"
#include "net/Cipher.h"

namespace devserver {

struct DevServerOptions {
    std::string configPath;                    // empty: ServerConfig::defaultPath()
    std::string deploymentPath;                // empty: net::DeploymentConfig::defaultPath()
    std::string databasePath;                  // empty: AccountStore::defaultPath()
    std::optional<std::string> listenAddress;  // overrides listen_address
    std::optional<uint16_t> loginPort;         // overrides login_port; 0 picks a free port
    bool freePorts = false;                    // every server binds port 0; the lists carry the bound ports
    std::string clientValuesPath;              // non-empty: script values "address" and "Port" written here
    std::optional<int64_t> seed;               // overrides game_seed
    std::string dealPath;                      // non-empty: the walls of the hands (a deal file)
    std::string tableTracePath;                // non-empty: each person's view in FILE.<user id> (tests)
    std::vector<HttpFault> httpFaults;         // --http-fault: spoiled replies of the HTTPS side (tests)
    std::string tlsDirectory;                  // empty: tls/ beside the database (none for ":memory:")
};

// Further text values of the file (key, value), in their order.
using ScriptTexts = std::vector<std::pair<std::string, std::string>>;
// The script-values file a client reads to find this login server: "address" (a text) and "Port" (a number),
// and the texts, in the client's script-values XML.
std::string clientValuesXml(const std::string& address, uint16_t port, const ScriptTexts& texts = {});
// Writes the file atomically (a private temporary file beside it, then a rename) with mode 0600.
bool writeClientValues(const std::string& path, const std::string& address, uint16_t port, std::string& error,
                       const ScriptTexts& texts = {});

// One listening socket, for the start-up lines.
struct ListeningSocket {
    std::string name;
    std::string address;
    uint16_t port = 0;
};

class DevServer {
public:
    DevServer() = default;
    ~DevServer();
    DevServer(const DevServer&) = delete;
    DevServer& operator=(const DevServer&) = delete;

    // Loads settings and keys, opens and migrates the database, binds every port. False with error.
    bool start(const DevServerOptions& options, std::string& error);
    // Serves until requestStop(); then closes connections, listeners and the database.
    void run();
    // One loop round, for tests that drive the server and a client on one thread.
    void runOnce(int timeoutMilliseconds);
    // Any thread or signal handler.
    void requestStop();
    // Closes everything now (also done by the destructor).
    void stop();

    const std::vector<ListeningSocket>& listening() const { return m_listening; }
    uint16_t loginPort() const;
    const ServerConfig& config() const { return m_config; }
    EventLoop* loop() { return m_loop.get(); }
    LoginServer* loginServer() { return m_login.get(); }
    GameServers* gameServers() { return m_games.get(); }
    AccountStore& store() { return m_store; }
    RecordStore& records() { return m_records; }
    // The HTTPS side (null when it is off: an in-memory database without a tls folder).
    WeChatService* weChat() { return m_weChat.get(); }
    uint16_t httpsPort() const { return m_httpsPort; }
    HttpsServer* https() { return m_https.get(); }
    const TestAuthorityFiles& testAuthority() const { return m_authority; }
    // The script values of the HTTPS side for the client (empty when it is off).
    const ScriptTexts& httpsClientValues() const { return m_httpsValues; }

private:
    // The test CA, the web-service stand-in and its HTTPS listener on the loop.
    bool startHttps(const DevServerOptions& options, const std::string& databasePath,
                    const std::string& configPath, std::string& error);

    ServerConfig m_config;
    std::vector<std::vector<uint8_t>> m_dealtWalls;
    std::unique_ptr<TableTraceFiles> m_tableTrace;
    net::CipherKeys m_keys;
    AccountStore m_store;
    RecordStore m_records;
    RoomRecorder m_recorder{m_store, m_records};
    std::unique_ptr<PasswordHasher> m_hasher;
    std::unique_ptr<HashWorkers> m_workers;
    std::unique_ptr<PasswordChecks> m_checks;
    std::unique_ptr<EventLoop> m_loop;
    std::unique_ptr<LoginServer> m_login;
    std::unique_ptr<GameServers> m_games;
    std::vector<ListeningSocket> m_listening;
    WeChatStore m_weChatStore;
    std::unique_ptr<WeChatService> m_weChat;
    std::unique_ptr<HttpsServer> m_https;
    TestAuthorityFiles m_authority;
    uint16_t m_httpsPort = 0;
    ScriptTexts m_httpsValues;
};

}  // namespace devserver
