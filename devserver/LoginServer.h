// The login server: logon, registration and the review question (main 1), the server lists (main 2) and
// the account services (main 3), served on the event loop to any number of connections. Every request is
// checked first against its route's size rule (devserver/Route.h); a malformed one closes its connection
// only (Connection::refuse).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/PasswordChecks.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RecordStore.h"
#include "devserver/ServerConfig.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"

namespace devserver {

// What the game servers know and the login server lists: their current port and online count, and the
// game server a user sits in. Set on the login server by a setter, not owned; without one the login server
// lists the configured ports with no players and answers that nobody sits anywhere.
class IGameDirectory {
public:
    virtual ~IGameDirectory() = default;
    virtual uint16_t listedPort(const GameServerEntry& server) const { return server.port; }
    virtual uint32_t onlineCount(const GameServerEntry&) const { return 0; }
    // The server id the user is seated in, 0 for none.
    virtual uint32_t serverOfUser(uint32_t) const { return 0; }
};

// Codes of (1,101). 1 makes the client register on the same connection.
enum LogonFailureCode : int32_t {
    kLogonUnknownAccount = 1,
    kLogonWrongPassword = 2,
    kLogonAccountExists = 4,
    kLogonInvalidRequest = 5,
    kLogonServerFault = 6,
};

class LoginServer : public IConnectionService {
public:
    LoginServer(const ServerConfig& config, AccountStore& store, const PasswordHasher& hasher);

    void setGameDirectory(const IGameDirectory* directory) { m_directory = directory; }
    // The password checks to use (not owned); null, and by default, checks of its own that hash at once.
    void setPasswordChecks(PasswordChecks* checks) { m_checks = checks != nullptr ? checks : &m_ownChecks; }
    // The game records served by (3,551) to (3,553); not owned. Without one every record request is refused.
    void setRecordStore(RecordStore* records) { m_records = records; }

    const char* serviceName() const override { return "login"; }
    bool onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                            const unsigned char* data, int size) override;
    void onConnectionClosed(Connection& connection) override;

    // Writes the configured notices into the store (the store is what the notice query reads).
    bool storeNotices(std::string& error);

    // Successful logons and registrations served since start.
    uint64_t logonsServed() const { return m_logonsServed; }

private:
    bool onReviewQuestion(Connection& connection);
    bool onLogonAccounts(Connection& connection, const CMD_GP_LogonAccounts& request);
    bool onRegisterAccounts(Connection& connection, const CMD_GP_RegisterAccounts& request);
    bool onQueryIndividual(Connection& connection, const CMD_GP_QueryIndividual& request);
    bool onQueryAccountInfo(Connection& connection, const CMD_GP_QueryAccountInfo& request);
    bool onModifyIndividual(Connection& connection, const CMD_GP_ModifyIndividual& request,
                            const unsigned char* data, int size);
    bool onQueryInGameServer(Connection& connection, const CMD_GP_QueryInGameSeverID& request);
    bool onPublicNotice(Connection& connection, const CMD_GP_QueryNotice& request);
    bool onModifySpreader(Connection& connection, const CMD_GP_ModifySpreader& request);
    bool onRecordCredential(Connection& connection, const CMD_GP_GameRecordCredential& request);
    bool onRecordList(Connection& connection, const CMD_GP_GameRecordList& request);
    bool onRecordHands(Connection& connection, const CMD_GP_GameRecordHands& request);

    // The password check of a logon by account name, kept apart from the request's decoding: it runs on the
    // password checks (a worker, the connection held) and onLogonChecked sends the burst when it holds.
    bool checkLogonPassword(Connection& connection, const Account& account, std::string password);
    bool sendLogonFailure(Connection& connection, int32_t code, const std::string& text);
    bool sendLogonBurst(Connection& connection, const Account& account);
    bool sendOperateResult(Connection& connection, uint16_t subCommand, uint32_t code,
                           const std::string& text);
    // Checks the user id and password a main-3 request names; done gets whether both match and the account
    // of the user id (empty when there is none).
    using Authenticated = std::function<void(Connection&, bool matches, const Account& account)>;
    void authenticate(Connection& connection, uint32_t userId, std::string password, Authenticated done);
    // The continuations of the password checks of a logon and a registration.
    void onLogonChecked(Connection& connection, uint32_t userId, PasswordVerdict verdict);
    void onRegistrationHashed(Connection& connection, Account account, std::optional<std::string> hash);
    // The user a connection's record requests act for, after its credential; nothing without one.
    const uint32_t* recordUser(const Connection& connection) const;
    bool sendRecordRefusal(Connection& connection, uint32_t code);

    const ServerConfig& m_config;
    AccountStore& m_store;
    const IGameDirectory* m_directory = nullptr;
    PasswordChecks m_ownChecks;
    PasswordChecks* m_checks = &m_ownChecks;
    RecordStore* m_records = nullptr;
    // Connection id -> the user whose credential it presented, until the connection closes.
    std::unordered_map<uint64_t, uint32_t> m_recordUsers;
    uint64_t m_logonsServed = 0;
};

}  // namespace devserver
