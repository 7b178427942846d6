// One bundled game server of the login server's list: logon by user id, configuration, users, seats,
// chat and expressions, detect probes, and the private rooms (main 10) with their bots, on its own port of
// the shared event loop and with the shared database. GameServers groups them, answers the login server's
// directory questions and the servers' questions about each other. Every request is checked against its
// route's size rule; a malformed one closes only its own connection (Connection::refuse). The code lives in
// GameServer.cpp (routes, sending, frame commands), GameSessions.cpp (sessions, probes, seats),
// GameRooms.cpp (private rooms and votes), GameBots.cpp, GameTables.cpp (the hands of mahjong played at the
// tables, by the rules engine of devserver/mahjong/) and GameServers.cpp (the group).
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "devserver/AccountStore.h"
#include "devserver/Connection.h"
#include "devserver/EventLoop.h"
#include "devserver/HandRecords.h"
#include "devserver/LoginServer.h"
#include "devserver/PasswordChecks.h"
#include "devserver/PasswordHasher.h"
#include "devserver/ServerConfig.h"
#include "devserver/TableTraceFiles.h"
#include "devserver/mahjong/HandLog.h"
#include "devserver/mahjong/MahjongTable.h"
#include "game/mj/GameMessages.h"
#include "server/CMD_GameServer.h"
#include "voice/TalkNote.h"

namespace devserver {

// Room lengths and prices: count index 0 and 1 of the create request.
inline constexpr uint32_t kRoomHands[2] = {8, 16};
// A user whose joins failed this often within the window is refused further joins until it has passed.
inline constexpr size_t kFailedJoinLimit = 5;
inline constexpr int64_t kFailedJoinWindowMilliseconds = 60000;
inline constexpr int64_t kRoomCost[2] = {3, 4};
inline constexpr uint16_t kTableChairs = 4;

class GameServers;

class GameServer : public IConnectionService {
public:
    GameServer(const GameServerEntry& entry, const ServerConfig& config, AccountStore& store,
               const PasswordHasher& hasher, EventLoop& loop);

    // The group this server belongs to, asked whether a user is seated or owns a room elsewhere; not owned,
    // null (a server on its own) looks at this server only.
    void setGroup(const GameServers* group) { m_group = group; }

    // Reloads the rooms of this server from the database (their people offline until they return).
    bool restoreRooms(std::string& error);
    // The password checks of the logons (not owned); null, and by default, checks that hash at once.
    void setPasswordChecks(PasswordChecks* checks) { m_checks = checks != nullptr ? checks : &m_ownChecks; }

    const char* serviceName() const override { return m_name.c_str(); }
    void onConnectionOpened(Connection& connection) override;
    bool onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                            const unsigned char* data, int size) override;
    void onConnectionClosed(Connection& connection) override;

    // Sends one detect probe round: drops the connections that left detectMisses probes unanswered.
    void probe();
    // Runs what is due: bots for the rooms whose delay has passed, the moves of bots and time-outs at the
    // tables, bots getting ready for the next hand.
    void tick(int64_t nowMilliseconds);
    // The walls of the hands to come (tests): hand n of every room takes walls[(n - 1) % size].
    void setDealtWalls(const std::vector<std::vector<uint8_t>>* walls) { m_dealtWalls = walls; }
    // The game records' writer (not owned; null records nothing): every finished hand from its table's log,
    // and a room at its end or dissolution. While it is set the tables keep their hand logs even with
    // hand_log off, since the records are made from them; hand_log only decides whether they are stored.
    void setRecorder(RoomRecorder* recorder) { m_recorder = recorder; }
    // The people's table-trace files (not owned; null writes none).
    void setTableTrace(TableTraceFiles* trace) { m_tableTrace = trace; }

    const GameServerEntry& entry() const { return m_entry; }
    uint16_t port() const { return m_port; }
    void setPort(uint16_t port) { m_port = port; }
    // Connected people (bots and offline seats not counted).
    uint32_t onlineCount() const;
    // True when the user holds a seat in one of this server's rooms.
    bool seatsUser(uint32_t userId) const;
    // The number of a room of this server that the user created and that has not started, 0 for none.
    uint32_t unstartedRoomOf(uint32_t userId) const;
    // The room number at a table, 0 for none (tests and logs).
    uint32_t roomAtTable(uint16_t table) const;

private:
    struct User {
        Account account;
        uint64_t connection = 0;  // 0: no connection (offline or a bot)
        uint16_t table = 0xFFFF;
        uint16_t chair = 0xFFFF;
        uint8_t status = 1;
        uint8_t statusBeforeOffline = 1;
        std::set<uint32_t> known;  // users this user's connection has been told about
    };
    struct Room {
        StoredRoom stored;
        int64_t botsDue = 0;  // monotonic milliseconds; 0: no bots pending
        bool voting = false;
        int64_t voteDeadline = 0;  // monotonic milliseconds: the running vote ends undissolved then
        std::vector<uint16_t> agreed;
        std::vector<uint16_t> refused;
        // Monotonic milliseconds since an unstarted room has had no person seated; 0: somebody sits.
        int64_t emptySince = 0;
    };
    struct Session {
        uint32_t userId = 0;
        int unansweredProbes = 0;
    };
    // The messages of a table's hand go to the people seated there.
    class TableSink : public mahjong::ITableSink {
    public:
        TableSink(GameServer& server, uint16_t table) : m_server(server), m_table(table) {}
        void onGameMessage(uint16_t chair, uint16_t sub, const uint8_t* data, size_t size) override;
        void onHandEnded(const mahjong::HandResult& result) override;

    private:
        GameServer& m_server;
        uint16_t m_table;
    };
    struct Table {
        std::array<uint32_t, kTableChairs> chairs{};
        uint32_t room = 0;
        // The hand being played, with the sink and log it reports to; null between hands.
        std::unique_ptr<mahjong::MahjongTable> game;
        std::unique_ptr<TableSink> sink;
        mahjong::HandLog log;
        uint16_t banker = 0;
        int64_t botsReadyDue = 0;  // bots get ready for the next hand then; 0: nothing pending
        int64_t lingerDue = 0;     // the people left at an ended room's table stand up then; 0: nothing
    };
    // The rules of a room that ended, for (10,408) of its players.
    struct Repeat {
        StoredRoom rules;
        uint32_t againRoom = 0;
    };

    static constexpr uint16_t kNone = 0xFFFF;

    bool onLogon(Connection& connection, const CMD_GR_LogonUserID& request);
    // The rest of a logon once its password was checked.
    void onLogonChecked(Connection& connection, uint32_t userId, PasswordVerdict verdict);
    bool onDetect(Connection& connection);
    bool onSitDown(Connection& connection, const CMD_GR_UserSitDown& request);
    bool onStandUp(Connection& connection, const CMD_GR_UserStandUp& request);
    bool onGameOption(Connection& connection, const CMD_GF_GameOption& request);
    bool onReady(Connection& connection);
    bool onChat(Connection& connection, const CMD_GR_C_UserChat& request);
    bool onExpression(Connection& connection, const CMD_GR_C_UserExpression& request);
    bool onCreateRoom(Connection& connection, const CMD_GR_Create_Private& request);
    bool onJoinRoom(Connection& connection, const CMD_GR_Join_Private& request);
    bool onDismiss(Connection& connection, const CMD_GR_Dismiss_Private& request);
    bool onAgain(Connection& connection, const CMD_GR_Again_Private& request);
    bool onOutCard(Connection& connection, const CMD_C_OutCard& request);
    bool onOperateCard(Connection& connection, const CMD_C_OperateCard& request);
    bool onXiaoHu(Connection& connection, const CMD_C_XiaoHu& request);
    // GameVoice.cpp.
    bool onTalkFile(Connection& connection, const voice::CMD_GF_TalkFileHead& head, const unsigned char* data,
                    int size);

    User* sessionUser(Connection& connection);
    Connection* connectionOf(const User& user);
    bool sendTo(User& user, uint16_t mainCommand, uint16_t subCommand, const void* data = nullptr,
                int size = 0);
    bool sendLogonFailure(Connection& connection, int32_t code, const std::string& text);
    void sendSystemMessage(User& user, const std::string& text);
    void sendRequestFailure(User& user, const std::string& text);
    void sendUserEnter(User& viewer, const User& subject);
    void makeKnown(User& viewer, const User& subject);
    void sendStatus(User& viewer, const User& subject);
    void sendScore(User& viewer, const User& subject);
    // Status of subject to everybody at its table (and to itself), and to the mates of extraTable.
    void broadcastStatus(const User& subject, uint16_t extraTable = 0xFFFF);
    void sendRoomInfo(User& viewer, const Room& room);
    void broadcastRoomInfo(const Room& room);
    std::vector<User*> usersAt(uint16_t table);

    // Clears the chair the user holds, if the table still names the user there.
    void vacateSeat(const User& user);
    // Seats the user (standing up from any other seat first) and tells the table.
    void seat(User& user, uint16_t table, uint16_t chair);
    // Frees the user's seat and tells the old table; the user stays on the server.
    void standUp(User& user);
    // The bots of a table without a room leave the server once no person sits there.
    void releaseBotsOfRoomlessTable(uint16_t tableId);
    // Removes the user from the server: status 0 to everybody who knows it.
    void removeUser(uint32_t userId);

    // Refuses (a system message, true) what the group forbids a user about to take a room's seat: a seat
    // in a room of another server, or, for a creation, an own room that has not started.
    bool refusedByGroup(User& user, bool creating);
    bool createRoom(User& user, uint8_t gameType, uint8_t countIndex, uint32_t ruleMask, uint32_t* number);
    bool joinRoom(User& user, Room& room);
    void fillWithBots(Room& room);
    // The vote's record (seconds left at offset 808) to everybody at the room's table, or to one viewer.
    void sendDismissInfo(const Room& room);
    void sendDismissInfo(User& viewer, const Room& room);
    // Ends a running vote without dissolving: the record with nobody agreeing follows at once.
    void endVote(Room& room, const char* why);
    // Removes a room that has not started: its cards back to the creator, the members told (when tell)
    // and stood up, no room result.
    void removeUnstartedRoom(Room& room, bool tell);
    // The votes that ran out, the empty unstarted rooms and the people lingering at ended rooms.
    void tickRooms(int64_t nowMilliseconds);
    void endRoom(Room& room);
    void saveRoom(const Room& room);
    // Takes the room off its table, out of the store and off the server: a Room& to it dangles after.
    void forgetRoom(uint32_t number, uint16_t tableId);
    Room* roomOf(const User& user);

    // Hands at the tables (GameTables.cpp).
    // Starts a hand when the four seated users of a room's table are ready and hands remain.
    void startHandIfReady(uint16_t tableId);
    // A person's game command, to the hand of his table.
    bool forwardGameCommand(Connection& connection, uint16_t sub, const void* data, size_t size);
    void sendGameMessage(uint16_t tableId, uint16_t chair, uint16_t sub, const uint8_t* data, size_t size);
    void endHand(uint16_t tableId, const mahjong::HandResult& result);
    // Sends what a person attaching to his table mid-hand needs after the user entries; false when no hand
    // is running there.
    bool sendRunningHand(User& user);
    // The server plays chair while its person is away (offline) and gives it back on return.
    void setPlayedByServer(const User& user, bool byServer);
    // His view after a message of his table went out to him (sub; a game scene as 1000 + status); a table
    // without a hand for none.
    void traceSent(const User& user, int sub, bool withHand = true);
    bool handRunning(uint16_t tableId) const;
    uint16_t freeTable() const;
    uint32_t newRoomNumber();

    GameServerEntry m_entry;
    std::string m_name;
    const ServerConfig& m_config;
    AccountStore& m_store;
    PasswordChecks m_ownChecks;
    PasswordChecks* m_checks = &m_ownChecks;
    EventLoop& m_loop;
    const GameServers* m_group = nullptr;
    uint16_t m_port = 0;
    std::map<uint64_t, Session> m_sessions;
    std::map<uint32_t, User> m_users;
    std::vector<Table> m_tables;
    std::map<uint32_t, Room> m_rooms;
    std::map<uint32_t, Repeat> m_repeats;  // by user id
    // By user id, monotonic milliseconds of the failed joins of the last minute: room numbers are few per
    // server, so guessing them is limited. Kept apart from the users, whom a new connection makes anew.
    std::map<uint32_t, std::deque<int64_t>> m_failedJoins;
    const std::vector<std::vector<uint8_t>>* m_dealtWalls = nullptr;
    std::map<uint32_t, int64_t> m_lastTalk;  // by user id: monotonic milliseconds of the last relayed note
    RoomRecorder* m_recorder = nullptr;
    TableTraceFiles* m_tableTrace = nullptr;
};

// Every game server of the settings, on one loop, and the login server's view of them.
class GameServers : public IGameDirectory {
public:
    GameServers(const ServerConfig& config, AccountStore& store, const PasswordHasher& hasher,
                EventLoop& loop);

    // Restores the rooms, binds one listener per server and adds the probe and tick tasks. False with error.
    bool start(std::string& error);

    uint16_t listedPort(const GameServerEntry& server) const override;
    uint32_t onlineCount(const GameServerEntry& server) const override;
    uint32_t serverOfUser(uint32_t userId) const override;
    // The first server (by list order) with an unstarted room the user created, 0 for none.
    uint32_t serverOfUnstartedRoom(uint32_t userId) const;

    const std::vector<std::unique_ptr<GameServer>>& servers() const { return m_servers; }
    void setPasswordChecks(PasswordChecks* checks);
    void setRecorder(RoomRecorder* recorder);

private:
    const GameServer* find(uint16_t serverId) const;

    const ServerConfig& m_config;
    EventLoop& m_loop;
    std::vector<std::unique_ptr<GameServer>> m_servers;
};

}  // namespace devserver
