// Handlers of the bundled game servers: logon burst, seats, frame commands, private rooms, bots, probes.
#include "devserver/GameServer.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>

#include "devserver/TextCodec.h"
#include "engine/Log.h"
#include "engine/ByteOrder.h"
#include "net/DataStream.h"
#include "net/Packet.h"
#include "plaza/CMD_LogonServer.h"
#include "server/CMD_GameServer.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

constexpr uint16_t kNone = 0xFFFF;
// Payload of a detect probe echo: the server's probes are empty; a little slack for other clients.
constexpr int kDetectEchoLimit = 64;
// Free-scene status: the game's own records come with the play itself.
constexpr uint8_t kGameStatusFree = 0;

template <typename Record>
Record readRecord(const unsigned char* data) {
    Record record;
    std::memcpy(&record, data, sizeof record);
    return record;
}

void appendBytes(std::vector<unsigned char>& bytes, const void* data, size_t size) {
    const auto* begin = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

// An extension entry (u16 size, u16 type, the bytes); the client keeps texts of at most 31 bytes plus NUL.
void appendEntry(std::vector<unsigned char>& bytes, uint16_t type, const std::string& gb18030) {
    const std::string_view text = gb18030Prefix(gb18030, 31);
    if (text.empty()) return;
    unsigned char head[4];
    engine::storeLE<uint16_t>(head, static_cast<uint16_t>(text.size()));
    engine::storeLE<uint16_t>(head + 2, type);
    appendBytes(bytes, head, sizeof head);
    appendBytes(bytes, text.data(), text.size());
}

struct Route {
    uint16_t mainCommand;
    uint16_t subCommand;
    int size;  // exact payload size, or the largest one when atMost
    bool atMost;
    bool needsLogon;
    bool (GameServer::*handler)(Connection&, const unsigned char*, int);
};

}  // namespace

GameServer::GameServer(const GameServerEntry& entry, const ServerConfig& config, AccountStore& store,
                       const PasswordHasher& hasher, EventLoop& loop)
    : m_entry(entry),
      m_name("game " + std::to_string(entry.serverId)),
      m_config(config),
      m_store(store),
      m_ownChecks(hasher, config.passwords),
      m_loop(loop),
      m_port(entry.port),
      m_tables(config.game.tableCount) {}

bool GameServer::restoreRooms(std::string& error) {
    std::vector<StoredRoom> rooms;
    if (m_store.loadRooms(m_entry.serverId, rooms) != AccountStore::Result::Ok) {
        error = m_name + ": cannot load the rooms: " + m_store.lastError();
        return false;
    }
    for (StoredRoom& stored : rooms) {
        if (stored.tableId >= m_tables.size() || m_tables[stored.tableId].room != 0) {
            // A smaller table count than when the room was made: the room cannot be seated any more.
            Log::writef(LogLevel::Warn, "%s: room %u at table %u does not fit the tables; removed",
                        m_name.c_str(), stored.roomNumber, stored.tableId);
            m_store.deleteRoom(stored.roomNumber);
            continue;
        }
        Room room;
        room.stored = stored;
        Table& table = m_tables[stored.tableId];
        table.room = stored.roomNumber;
        for (const StoredRoom::Seat& seat : stored.seats) {
            Account account;
            if (seat.chair >= kTableChairs || table.chairs[seat.chair] != 0 ||
                m_users.count(seat.userId) != 0 ||
                m_store.findByUserId(seat.userId, account) != AccountStore::Result::Ok)
                continue;
            User& user = m_users[seat.userId];
            user.account = account;
            user.table = stored.tableId;
            user.chair = seat.chair;
            // People come back when they log on again; bots are ready at once.
            user.status = account.bot ? US_READY : US_OFFLINE;
            user.statusBeforeOffline = US_SIT;
            table.chairs[seat.chair] = seat.userId;
        }
        if (room.stored.bots && m_config.game.bots)
            room.botsDue = EventLoop::nowMilliseconds() + m_config.game.botDelayMilliseconds;
        m_rooms.emplace(stored.roomNumber, std::move(room));
    }
    if (!rooms.empty()) Log::writef(LogLevel::Info, "%s: %zu rooms restored", m_name.c_str(), m_rooms.size());
    return true;
}

void GameServer::onConnectionOpened(Connection& connection) {
    m_sessions[connection.id()] = Session{};
}

bool GameServer::onConnectionPacket(Connection& connection, uint16_t mainCommand, uint16_t subCommand,
                                    const unsigned char* data, int size) {
    static const Route kRoutes[] = {
        {net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT, kDetectEchoLimit, true, false, &GameServer::onDetect},
        {MDM_GR_LOGON, SUB_GR_LOGON_USERID, sizeof(CMD_GR_LogonUserID), false, false, &GameServer::onLogon},
        {MDM_GR_USER, SUB_GR_USER_SITDOWN, sizeof(CMD_GR_UserSitDown), false, true, &GameServer::onSitDown},
        {MDM_GR_USER, SUB_GR_USER_STANDUP, sizeof(CMD_GR_UserStandUp), false, true, &GameServer::onStandUp},
        {MDM_GF_FRAME, SUB_GF_GAME_OPTION, sizeof(CMD_GF_GameOption), false, true, &GameServer::onGameOption},
        {MDM_GF_FRAME, SUB_GF_USER_READY, 0, false, true, &GameServer::onReady},
        {MDM_GF_FRAME, SUB_GF_USER_CHAT, sizeof(CMD_GR_C_UserChat), false, true, &GameServer::onChat},
        {MDM_GF_FRAME, SUB_GF_USER_EXPRESSION, sizeof(CMD_GR_C_UserExpression), false, true,
         &GameServer::onExpression},
        {MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE, sizeof(CMD_GR_Create_Private), false, true,
         &GameServer::onCreateRoom},
        {MDM_GR_PRIVATE, SUB_GR_JOIN_PRIVATE, sizeof(CMD_GR_Join_Private), false, true,
         &GameServer::onJoinRoom},
        {MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, sizeof(CMD_GR_Dismiss_Private), false, true,
         &GameServer::onDismiss},
        {MDM_GR_PRIVATE, SUB_GR_PRIVATE_AGAIN, sizeof(CMD_GR_Again_Private), false, true,
         &GameServer::onAgain},
    };
    const std::string pair = "(" + std::to_string(mainCommand) + "," + std::to_string(subCommand) + ")";
    for (const Route& route : kRoutes) {
        if (route.mainCommand != mainCommand || route.subCommand != subCommand) continue;
        if (route.atMost ? size > route.size : size != route.size) {
            return connection.refuse("record " + pair + " of " + std::to_string(size) + " bytes, expected " +
                                     (route.atMost ? "at most " : "") + std::to_string(route.size));
        }
        if (route.needsLogon && sessionUser(connection) == nullptr)
            return connection.refuse("command " + pair + " before a logon");
        return (this->*route.handler)(connection, data, size);
    }
    return connection.refuse("unknown command " + pair + " of " + std::to_string(size) + " bytes");
}

void GameServer::onConnectionClosed(Connection& connection) {
    const auto found = m_sessions.find(connection.id());
    if (found == m_sessions.end()) return;
    const uint32_t userId = found->second.userId;
    m_sessions.erase(found);
    const auto user = m_users.find(userId);
    if (userId == 0 || user == m_users.end() || user->second.connection != connection.id()) return;
    User& gone = user->second;
    gone.connection = 0;
    gone.known.clear();
    if (roomOf(gone) != nullptr) {
        // The seat is kept for the return of its owner (or the end of the room).
        if (gone.status != US_OFFLINE) gone.statusBeforeOffline = gone.status;
        gone.status = US_OFFLINE;
        broadcastStatus(gone);
        Log::writef(LogLevel::Info, "%s: user %u offline in room %u", m_name.c_str(), userId,
                    m_tables[gone.table].room);
        return;
    }
    if (gone.table != kNone) standUp(gone);
    removeUser(userId);
}

void GameServer::probe() {
    for (auto& [id, session] : m_sessions) {
        Connection* connection = m_loop.findConnection(id);
        // A held connection waits for its password check: its echoes are behind that request, unread.
        if (connection == nullptr || connection->isClosing() || connection->isHeld()) continue;
        if (session.unansweredProbes >= m_config.game.detectMisses) {
            Log::writef(LogLevel::Info, "%s: %d detect probes unanswered, dropping it",
                        connection->describe().c_str(), session.unansweredProbes);
            connection->close("detect probes unanswered");
            continue;
        }
        // Before its first packet a client has no key and nothing can be sent; the idle limit covers it.
        if (connection->send(net::MDM_KN_COMMAND, net::CMD_KERNEL_DETECT)) ++session.unansweredProbes;
    }
}

void GameServer::tick(int64_t nowMilliseconds) {
    std::vector<uint32_t> due;
    for (const auto& [number, room] : m_rooms) {
        if (room.botsDue != 0 && nowMilliseconds >= room.botsDue) due.push_back(number);
    }
    for (uint32_t number : due) {
        const auto room = m_rooms.find(number);
        if (room == m_rooms.end()) continue;
        room->second.botsDue = 0;
        fillWithBots(room->second);
    }
}

uint32_t GameServer::onlineCount() const {
    uint32_t count = 0;
    for (const auto& [id, session] : m_sessions) count += session.userId != 0 ? 1 : 0;
    return count;
}

bool GameServer::seatsUser(uint32_t userId) const {
    const auto user = m_users.find(userId);
    return user != m_users.end() && user->second.table < m_tables.size() &&
           m_tables[user->second.table].room != 0;
}

uint32_t GameServer::roomAtTable(uint16_t table) const {
    return table < m_tables.size() ? m_tables[table].room : 0;
}

// Users and sending -----------------------------------------------------------------------------------------

GameServer::User* GameServer::sessionUser(Connection& connection) {
    const auto session = m_sessions.find(connection.id());
    if (session == m_sessions.end() || session->second.userId == 0) return nullptr;
    const auto user = m_users.find(session->second.userId);
    if (user == m_users.end() || user->second.connection != connection.id()) return nullptr;
    return &user->second;
}

Connection* GameServer::connectionOf(const User& user) {
    return user.connection != 0 ? m_loop.findConnection(user.connection) : nullptr;
}

bool GameServer::sendTo(User& user, uint16_t mainCommand, uint16_t subCommand, const void* data, int size) {
    Connection* connection = connectionOf(user);
    return connection != nullptr && connection->send(mainCommand, subCommand, data, size);
}

bool GameServer::sendLogonFailure(Connection& connection, int32_t code, const std::string& text) {
    std::vector<unsigned char> payload(4);
    engine::storeLE<int32_t>(payload.data(), code);
    const std::string_view bounded = gb18030Prefix(text, LEN_DESCRIBE - 1);
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    return connection.send(MDM_GR_LOGON, SUB_GR_LOGON_FAILURE, payload.data(),
                           static_cast<int>(payload.size()));
}

// (1000,1): u16 type, u16 length n, n bytes (the text and its terminator); type 1 shows it as a system text.
void GameServer::sendSystemMessage(User& user, const std::string& text) {
    const std::string_view bounded = gb18030Prefix(text, 1023);
    std::vector<unsigned char> payload(SYSTEM_MESSAGE_HEAD);
    engine::storeLE<uint16_t>(payload.data(), SMT_CHAT);
    engine::storeLE<uint16_t>(payload.data() + 2, static_cast<uint16_t>(bounded.size() + 1));
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    sendTo(user, MDM_CM_SYSTEM, SUB_CM_SYSTEM_MESSAGE, payload.data(), static_cast<int>(payload.size()));
}

// (3,103): i32 code, the text and its terminator.
void GameServer::sendRequestFailure(User& user, const std::string& text) {
    std::vector<unsigned char> payload(CODE_TEXT_OFFSET);
    engine::storeLE<int32_t>(payload.data(), 1);
    const std::string_view bounded = gb18030Prefix(text, LEN_DESCRIBE - 1);
    appendBytes(payload, bounded.data(), bounded.size());
    payload.push_back(0);
    sendTo(user, MDM_GR_USER, SUB_GR_REQUEST_FAILURE, payload.data(), static_cast<int>(payload.size()));
}

// (3,100): the 78-byte head (score with the client's offset) and the nickname and under-write entries.
void GameServer::sendUserEnter(User& viewer, const User& subject) {
    tagUserInfoHead head{};
    head.dwGameID = subject.account.gameId;
    head.dwUserID = subject.account.userId;
    head.wFaceID = subject.account.faceId;
    head.cbGender = subject.account.gender;
    head.wTableID = subject.table;
    head.wChairID = subject.chair;
    head.cbUserStatus = subject.status;
    head.lScore = subject.account.score + USER_SCORE_OFFSET;
    head.lInsure = subject.account.insure;
    std::vector<unsigned char> payload(sizeof head);
    std::memcpy(payload.data(), &head, sizeof head);
    appendEntry(payload, DTP_GR_NICK_NAME, receivedTextToGb18030(subject.account.nickname));
    appendEntry(payload, DTP_GR_UNDER_WRITE, receivedTextToGb18030(subject.account.underWrite));
    if (sendTo(viewer, MDM_GR_USER, SUB_GR_USER_ENTER, payload.data(), static_cast<int>(payload.size())))
        viewer.known.insert(subject.account.userId);
}

void GameServer::makeKnown(User& viewer, const User& subject) {
    if (viewer.connection != 0 && viewer.known.count(subject.account.userId) == 0)
        sendUserEnter(viewer, subject);
}

void GameServer::sendStatus(User& viewer, const User& subject) {
    makeKnown(viewer, subject);
    CMD_GR_UserStatus status{};
    status.dwUserID = subject.account.userId;
    status.UserStatus.wTableID = subject.table;
    status.UserStatus.wChairID = subject.chair;
    status.UserStatus.cbUserStatus = subject.status;
    sendTo(viewer, MDM_GR_USER, SUB_GR_USER_STATUS, &status, sizeof status);
}

void GameServer::sendScore(User& viewer, const User& subject) {
    makeKnown(viewer, subject);
    CMD_GR_UserScore score{};
    score.dwUserID = subject.account.userId;
    score.UserScore.lScore = subject.account.score + USER_SCORE_OFFSET;
    score.UserScore.lInsure = subject.account.insure;
    sendTo(viewer, MDM_GR_USER, SUB_GR_USER_SCORE, &score, sizeof score);
}

std::vector<GameServer::User*> GameServer::usersAt(uint16_t table) {
    std::vector<User*> users;
    if (table >= m_tables.size()) return users;
    for (uint32_t id : m_tables[table].chairs) {
        if (id == 0) continue;
        const auto user = m_users.find(id);
        if (user != m_users.end()) users.push_back(&user->second);
    }
    return users;
}

void GameServer::broadcastStatus(const User& subject, uint16_t extraTable) {
    std::set<uint32_t> told;
    const auto tell = [&](User& viewer) {
        if (viewer.connection != 0 && told.insert(viewer.account.userId).second) sendStatus(viewer, subject);
    };
    tell(m_users.at(subject.account.userId));
    for (User* viewer : usersAt(subject.table)) tell(*viewer);
    if (extraTable != subject.table) {
        for (User* viewer : usersAt(extraTable)) tell(*viewer);
    }
}

void GameServer::vacateSeat(const User& user) {
    if (user.table < m_tables.size() && user.chair < kTableChairs &&
        m_tables[user.table].chairs[user.chair] == user.account.userId)
        m_tables[user.table].chairs[user.chair] = 0;
}

void GameServer::seat(User& user, uint16_t table, uint16_t chair) {
    const uint16_t oldTable = user.table;
    vacateSeat(user);
    user.table = table;
    user.chair = chair;
    user.status = US_SIT;
    m_tables[table].chairs[chair] = user.account.userId;
    for (User* mate : usersAt(table)) {
        if (mate == &user) continue;
        makeKnown(*mate, user);
        makeKnown(user, *mate);
    }
    broadcastStatus(user, oldTable);
}

void GameServer::standUp(User& user) {
    const uint16_t oldTable = user.table;
    vacateSeat(user);
    user.table = kNone;
    user.chair = kNone;
    user.status = US_FREE;
    broadcastStatus(user, oldTable);
}

void GameServer::removeUser(uint32_t userId) {
    const auto found = m_users.find(userId);
    if (found == m_users.end()) return;
    CMD_GR_UserStatus status{};
    status.dwUserID = userId;
    status.UserStatus.wTableID = kNone;
    status.UserStatus.wChairID = kNone;
    status.UserStatus.cbUserStatus = US_NULL;
    for (auto& [id, viewer] : m_users) {
        if (id == userId || viewer.known.erase(userId) == 0) continue;
        sendTo(viewer, MDM_GR_USER, SUB_GR_USER_STATUS, &status, sizeof status);
    }
    m_users.erase(found);
}

// Logon and probes ------------------------------------------------------------------------------------------

// (1,1) CMD_GR_LogonUserID, 84 bytes: user id @12, password @16, kind id @82.
bool GameServer::onLogon(Connection& connection, const unsigned char* data, int) {
    if (m_sessions[connection.id()].userId != 0) return connection.refuse("a second logon on one connection");
    const auto request = readRecord<CMD_GR_LogonUserID>(data);
    std::string password;
    if (!takeFixedText(request.szPassword, sizeof request.szPassword, password))
        return connection.refuse("logon with an unterminated password");
    const uint32_t userId = request.dwUserID;
    Account account;
    const AccountStore::Result lookup = m_store.findByUserId(userId, account);
    if (lookup == AccountStore::Result::Failed) {
        Log::writef(LogLevel::Error, "%s: account lookup failed: %s", connection.describe().c_str(),
                    m_store.lastError().c_str());
        return sendLogonFailure(connection, kLogonServerFault, m_config.messages.serverFault) ||
               !connection.isClosing();
    }
    const bool checked = lookup == AccountStore::Result::Ok && !account.bot && !password.empty();
    if (!checked || request.wKindID != m_entry.kindId) {
        onLogonChecked(connection, userId, PasswordVerdict::Mismatch);
        return !connection.isClosing();
    }
    m_checks->verify(connection, userId, account.passwordHash, std::move(password),
                     [this, userId](Connection& verified, PasswordVerdict verdict) {
                         onLogonChecked(verified, userId, verdict);
                     });
    return !connection.isClosing();
}

void GameServer::onLogonChecked(Connection& connection, uint32_t userId, PasswordVerdict verdict) {
    Account account;
    // Read again: the account may have changed while its password was checked.
    if (verdict != PasswordVerdict::Match ||
        m_store.findByUserId(userId, account) != AccountStore::Result::Ok) {
        Log::writef(LogLevel::Info, "%s: logon refused for user %u", connection.describe().c_str(), userId);
        sendLogonFailure(connection, kLogonWrongPassword, m_config.messages.gameLogonRefused);
        return;
    }
    Session& session = m_sessions[connection.id()];
    User& user = m_users[userId];
    if (user.connection != 0 && user.connection != connection.id()) {
        // The newer connection wins: the old one is closed and forgets its user.
        if (Connection* old = m_loop.findConnection(user.connection)) old->close("logged on again elsewhere");
        if (const auto old = m_sessions.find(user.connection); old != m_sessions.end())
            old->second.userId = 0;
    }
    user.account = account;
    user.connection = connection.id();
    user.known.clear();
    session.userId = userId;
    session.unansweredProbes = 0;
    const bool returning = user.status == US_OFFLINE;
    if (returning) user.status = user.statusBeforeOffline;

    CMD_GR_LogonSuccess success{};
    CMD_GR_ConfigServer config{};
    config.wTableCount = static_cast<uint16_t>(m_tables.size());
    config.wChairCount = kTableChairs;
    config.wServerType = m_entry.serverType;
    connection.send(MDM_GR_LOGON, SUB_GR_LOGON_SUCCESS, &success, sizeof success);
    connection.send(MDM_GR_CONFIG, SUB_GR_CONFIG_COLUMN);
    connection.send(MDM_GR_CONFIG, SUB_GR_CONFIG_SERVER, &config, sizeof config);
    connection.send(MDM_GR_CONFIG, SUB_GR_CONFIG_PROPERTY);
    connection.send(MDM_GR_CONFIG, SUB_GR_CONFIG_USER_RIGHT);
    connection.send(MDM_GR_CONFIG, SUB_GR_CONFIG_FINISH);
    sendUserEnter(user, user);
    for (User* mate : usersAt(user.table)) makeKnown(user, *mate);
    connection.send(MDM_GR_LOGON, SUB_GR_LOGON_FINISH);
    if ((m_entry.serverType & GAME_GENRE_PRIVATE) != 0) {
        CMD_GR_Private_Info info{};
        connection.send(MDM_GR_PRIVATE, SUB_GR_PRIVATE_INFO, &info, sizeof info);
    }
    if (returning) broadcastStatus(user);
    Log::writef(LogLevel::Debug, "%s: user %u logged on%s", connection.describe().c_str(), userId,
                returning ? " (back to its seat)" : "");
}

bool GameServer::onDetect(Connection& connection, const unsigned char*, int) {
    m_sessions[connection.id()].unansweredProbes = 0;
    return true;
}

// Seats -----------------------------------------------------------------------------------------------------

// (3,3) CMD_GR_UserSitDown, 37 bytes. Table and chair 0xFFFF: the server picks a seat at a table without a
// room, next to somebody when it can.
bool GameServer::onSitDown(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    const auto request = readRecord<CMD_GR_UserSitDown>(data);
    const uint16_t table = request.wTableID;
    const uint16_t chair = request.wChairID;
    const bool anySeat = table == kNone && chair == kNone;
    if (user.table != kNone) {
        if (anySeat || (table == user.table && chair == user.chair)) {
            // Already seated: the client learns its seat again.
            sendStatus(user, user);
            return true;
        }
        if (roomOf(user) != nullptr) {
            sendRequestFailure(user, m_config.messages.seatRefused);
            return true;
        }
    }
    uint16_t chosenTable = kNone;
    uint16_t chosenChair = kNone;
    if (anySeat) {
        for (int pass = 0; pass < 2 && chosenTable == kNone; ++pass) {
            for (uint16_t t = 0; t < m_tables.size() && chosenTable == kNone; ++t) {
                const Table& candidate = m_tables[t];
                if (candidate.room != 0 || t == user.table) continue;
                const bool occupied = std::any_of(candidate.chairs.begin(), candidate.chairs.end(),
                                                  [](uint32_t id) { return id != 0; });
                if (pass == 0 && !occupied) continue;
                for (uint16_t c = 0; c < kTableChairs; ++c) {
                    if (candidate.chairs[c] == 0) {
                        chosenTable = t;
                        chosenChair = c;
                        break;
                    }
                }
            }
        }
        if (chosenTable == kNone) {
            sendRequestFailure(user, m_config.messages.noSeat);
            return true;
        }
    } else {
        if (table >= m_tables.size() || chair >= kTableChairs || m_tables[table].room != 0 ||
            m_tables[table].chairs[chair] != 0) {
            sendRequestFailure(user, m_config.messages.seatRefused);
            return true;
        }
        chosenTable = table;
        chosenChair = chair;
    }
    seat(user, chosenTable, chosenChair);
    return !connection.isClosing();
}

// (3,4) CMD_GR_UserStandUp, 5 bytes: the server frees the user's own seat, whatever the record names.
bool GameServer::onStandUp(Connection& connection, const unsigned char*, int) {
    User& user = *sessionUser(connection);
    if (user.table == kNone) return true;
    Room* room = roomOf(user);
    if (room != nullptr && room->stored.started) {
        sendRequestFailure(user, m_config.messages.gameRunning);
        return true;
    }
    const uint16_t chair = user.chair;
    standUp(user);
    if (room != nullptr) {
        for (auto* votes : {&room->agreed, &room->refused})
            votes->erase(std::remove(votes->begin(), votes->end(), chair), votes->end());
        saveRoom(*room);
    }
    return !connection.isClosing();
}

// (100,1) CMD_GF_GameOption, 9 bytes: the table's users (own first), the game status and the free scene.
bool GameServer::onGameOption(Connection& connection, const unsigned char*, int) {
    User& user = *sessionUser(connection);
    if (user.table == kNone) return true;
    sendUserEnter(user, user);
    for (User* mate : usersAt(user.table)) {
        if (mate != &user) sendUserEnter(user, *mate);
    }
    CMD_GF_GameStatus status{};
    status.cbGameStatus = kGameStatusFree;
    connection.send(MDM_GF_FRAME, SUB_GF_GAME_STATUS, &status, sizeof status);
    connection.send(MDM_GF_FRAME, SUB_GF_GAME_SCENE);
    if (const Room* room = roomOf(user)) sendRoomInfo(user, *room);
    return !connection.isClosing();
}

// (100,2) ready, empty.
bool GameServer::onReady(Connection& connection, const unsigned char*, int) {
    User& user = *sessionUser(connection);
    if (user.table == kNone || user.status != US_SIT) return true;
    user.status = US_READY;
    broadcastStatus(user);
    return !connection.isClosing();
}

// (100,10) CMD_GR_C_UserChat, 138 bytes, relayed as (3,201) with the sender taken from the connection and
// the text bounded by its field and its length.
bool GameServer::onChat(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    const auto request = readRecord<CMD_GR_C_UserChat>(data);
    const size_t length = std::min<size_t>({request.wChatLength, strnlen(request.szChatString, LEN_USER_CHAT),
                                            static_cast<size_t>(LEN_USER_CHAT - 1)});
    CMD_GR_S_UserChat chat{};
    chat.wChatLength = static_cast<uint16_t>(length);
    chat.dwChatColor = request.dwChatColor;
    chat.dwSendUserID = user.account.userId;
    chat.dwTargetUserID = request.dwTargetUserID;
    std::memcpy(chat.szChatString, request.szChatString, length);
    std::vector<User*> audience = usersAt(user.table);
    if (audience.empty()) audience.push_back(&user);
    for (User* viewer : audience) {
        makeKnown(*viewer, user);
        sendTo(*viewer, MDM_GR_USER, SUB_GR_USER_CHAT, &chat, sizeof chat);
    }
    return !connection.isClosing();
}

// (100,11) CMD_GR_C_UserExpression, 6 bytes, relayed as (3,202) with the sender from the connection.
bool GameServer::onExpression(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    const auto request = readRecord<CMD_GR_C_UserExpression>(data);
    CMD_GR_S_UserExpression expression{};
    expression.wItemIndex = request.wItemIndex;
    expression.dwSendUserID = user.account.userId;
    expression.dwTargetUserID = request.dwTargetUserID;
    std::vector<User*> audience = usersAt(user.table);
    if (audience.empty()) audience.push_back(&user);
    for (User* viewer : audience) {
        makeKnown(*viewer, user);
        sendTo(*viewer, MDM_GR_USER, SUB_GR_USER_EXPRESSION, &expression, sizeof expression);
    }
    return !connection.isClosing();
}

// Private rooms ---------------------------------------------------------------------------------------------

GameServer::Room* GameServer::roomOf(const User& user) {
    if (user.table >= m_tables.size()) return nullptr;
    const auto room = m_rooms.find(m_tables[user.table].room);
    return room == m_rooms.end() ? nullptr : &room->second;
}

uint16_t GameServer::freeTable() const {
    for (uint16_t t = 0; t < m_tables.size(); ++t) {
        const Table& table = m_tables[t];
        if (table.room == 0 &&
            std::all_of(table.chairs.begin(), table.chairs.end(), [](uint32_t id) { return id == 0; }))
            return t;
    }
    return kNone;
}

// (server id + 10) x 10000 + n, n drawn at random among the numbers no room of any server holds.
uint32_t GameServer::newRoomNumber() {
    const uint32_t base = (static_cast<uint32_t>(m_entry.serverId) + 10) * 10000;
    const uint32_t start = randombytes_uniform(10000);
    for (uint32_t i = 0; i < 10000; ++i) {
        const uint32_t number = base + (start + i) % 10000;
        if (m_rooms.count(number) == 0 && m_store.roomExists(number) == AccountStore::Result::NotFound)
            return number;
    }
    return 0;
}

void GameServer::saveRoom(const Room& room) {
    StoredRoom stored = room.stored;
    stored.seats.clear();
    const Table& table = m_tables[stored.tableId];
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        if (table.chairs[c] != 0) stored.seats.push_back({c, table.chairs[c]});
    }
    if (m_store.saveRoom(stored) != AccountStore::Result::Ok)
        Log::writef(LogLevel::Error, "%s: cannot store room %u: %s", m_name.c_str(), stored.roomNumber,
                    m_store.lastError().c_str());
}

// (10,405) as a data stream.
void GameServer::sendRoomInfo(User& viewer, const Room& room) {
    CMD_GF_Private_Room_Info info;
    info.cbGameType = room.stored.gameType;
    info.dwRuleMask = room.stored.ruleMask;
    info.bStartGame = room.stored.started ? 1 : 0;
    info.dwPlayCount = room.stored.handsPlayed;
    info.dwRoomNum = room.stored.roomNumber;
    info.dwCreateUserID = room.stored.creatorId;
    info.dwPlayTotal = room.stored.totalHands;
    info.winLoseScores.assign(room.stored.scores.begin(), room.stored.scores.end());
    net::datastream stream;
    info.StreamValue(stream, true);
    sendTo(viewer, MDM_GR_PRIVATE, SUB_GF_PRIVATE_ROOM_INFO, stream.data(), static_cast<int>(stream.size()));
}

void GameServer::broadcastRoomInfo(const Room& room) {
    for (User* viewer : usersAt(room.stored.tableId)) sendRoomInfo(*viewer, room);
}

bool GameServer::createRoom(User& user, uint8_t gameType, uint8_t countIndex, uint32_t ruleMask,
                            uint32_t* number) {
    const uint16_t table = freeTable();
    const uint32_t roomNumber = newRoomNumber();
    if (table == kNone || roomNumber == 0) {
        sendSystemMessage(user, m_config.messages.noFreeTable);
        return false;
    }
    int64_t remaining = 0;
    switch (m_store.chargeRoomCards(user.account.userId, kRoomCost[countIndex], remaining)) {
        case AccountStore::Result::Ok:
            break;
        case AccountStore::Result::NotFound:
            sendSystemMessage(user, m_config.messages.roomCardsShort);
            return false;
        default:
            Log::writef(LogLevel::Error, "%s: cannot charge user %u: %s", m_name.c_str(), user.account.userId,
                        m_store.lastError().c_str());
            sendSystemMessage(user, m_config.messages.serverFault);
            return false;
    }
    user.account.insure = remaining;
    Room room;
    room.stored.roomNumber = roomNumber;
    room.stored.serverId = m_entry.serverId;
    room.stored.tableId = table;
    room.stored.creatorId = user.account.userId;
    room.stored.gameType = gameType;
    room.stored.countIndex = countIndex;
    room.stored.ruleMask = ruleMask;
    room.stored.totalHands = kRoomHands[countIndex];
    room.stored.bots = m_config.game.bots;
    if (room.stored.bots) room.botsDue = EventLoop::nowMilliseconds() + m_config.game.botDelayMilliseconds;
    Room& created = m_rooms.emplace(roomNumber, std::move(room)).first->second;
    m_tables[table].room = roomNumber;

    CMD_GR_Create_Private_Sucess success{};
    success.dwRoomNum = roomNumber;
    success.dwCreatorID = user.account.userId;
    success.dwCardsLeft = static_cast<uint32_t>(std::clamp<int64_t>(remaining, 0, UINT32_MAX));
    sendTo(user, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS, &success, sizeof success);
    sendScore(user, user);
    seat(user, table, 0);
    saveRoom(created);
    broadcastRoomInfo(created);
    Log::writef(LogLevel::Info, "%s: user %u created room %u at table %u", m_name.c_str(),
                user.account.userId, roomNumber, table);
    if (number != nullptr) *number = roomNumber;
    return true;
}

bool GameServer::joinRoom(User& user, Room& room) {
    const Table& table = m_tables[room.stored.tableId];
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        if (table.chairs[c] != 0) continue;
        seat(user, room.stored.tableId, c);
        saveRoom(room);
        broadcastRoomInfo(room);
        return true;
    }
    sendSystemMessage(user, m_config.messages.roomFull);
    return false;
}

// (10,402) CMD_GR_Create_Private, 39 bytes: count index @1 (0 or 1), game type @2 (0 or 1), rule mask @3.
bool GameServer::onCreateRoom(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    const auto request = readRecord<CMD_GR_Create_Private>(data);
    if (const Room* room = roomOf(user)) {
        sendSystemMessage(user, m_config.messages.alreadyInRoom);
        sendRoomInfo(user, *room);
        return true;
    }
    if ((m_entry.serverType & GAME_GENRE_PRIVATE) == 0 || request.bPlayCoutIdex > 1 ||
        request.cbGameType > 1) {
        sendSystemMessage(user, m_config.messages.roomRulesInvalid);
        return true;
    }
    createRoom(user, request.cbGameType, request.bPlayCoutIdex, request.dwRuleMask, nullptr);
    return !connection.isClosing();
}

// (10,404) CMD_GR_Join_Private, 4 bytes: the room number.
bool GameServer::onJoinRoom(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    const uint32_t number = readRecord<CMD_GR_Join_Private>(data).dwRoomNum;
    const auto room = m_rooms.find(number);
    if (room == m_rooms.end()) {
        sendSystemMessage(user, m_config.messages.roomMissing);
        return true;
    }
    if (Room* current = roomOf(user)) {
        if (current != &room->second)
            sendSystemMessage(user, m_config.messages.alreadyInRoom);
        else
            sendStatus(user, user);
        sendRoomInfo(user, *current);
        return true;
    }
    joinRoom(user, room->second);
    return !connection.isClosing();
}

void GameServer::sendDismissInfo(const Room& room, uint32_t voters) {
    CMD_GF_Private_Dismiss_Info info{};
    info.dwDismissUserCount = static_cast<uint32_t>(room.agreed.size());
    for (size_t i = 0; i < room.agreed.size() && i < MAX_CHAIR; ++i) info.dwDissChairID[i] = room.agreed[i];
    info.dwNotAgreeUserCout = static_cast<uint32_t>(room.refused.size());
    for (size_t i = 0; i < room.refused.size() && i < MAX_CHAIR; ++i)
        info.dwNotAgreeChairID[i] = room.refused[i];
    info.dwValue = voters;
    for (User* viewer : usersAt(room.stored.tableId))
        sendTo(*viewer, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &info, sizeof info);
}

// (10,406) one byte, 1 agrees (a first agreement asks for the vote), 0 refuses. Every seated person votes
// (bots do not); more than half agreeing dissolves the room, any refusal ends the vote.
bool GameServer::onDismiss(Connection& connection, const unsigned char* data, int) {
    User& user = *sessionUser(connection);
    Room* room = roomOf(user);
    if (room == nullptr) return true;
    const bool agree = data[0] != 0;
    const uint16_t chair = user.chair;
    if (!room->voting) {
        if (!agree) return true;
        room->voting = true;
        room->agreed.assign(1, chair);
        room->refused.clear();
    } else {
        const auto voted = [chair](const std::vector<uint16_t>& votes) {
            return std::find(votes.begin(), votes.end(), chair) != votes.end();
        };
        if (voted(room->agreed) || voted(room->refused)) return true;
        (agree ? room->agreed : room->refused).push_back(chair);
    }
    uint32_t voters = 0;
    for (User* seated : usersAt(room->stored.tableId)) voters += seated->account.bot ? 0 : 1;
    sendDismissInfo(*room, voters);
    if (!room->refused.empty()) {
        room->voting = false;
        room->agreed.clear();
        room->refused.clear();
        return !connection.isClosing();
    }
    if (room->agreed.size() * 2 > voters) endRoom(*room);
    return !connection.isClosing();
}

// (10,407) to the table, then everybody stands up; bots and offline seats leave the server.
void GameServer::endRoom(Room& room) {
    const uint32_t number = room.stored.roomNumber;
    const uint16_t tableId = room.stored.tableId;
    CMD_GF_Private_End_Info end;
    end.lPlayerWinLose.assign(room.stored.scores.begin(), room.stored.scores.end());
    end.PadForTable();
    net::datastream stream;
    end.StreamValue(stream, true);
    std::vector<uint32_t> members;
    for (User* member : usersAt(tableId)) {
        sendTo(*member, MDM_GR_PRIVATE, SUB_GF_PRIVATE_END, stream.data(), static_cast<int>(stream.size()));
        members.push_back(member->account.userId);
        if (!member->account.bot) m_repeats[member->account.userId] = Repeat{room.stored, 0};
    }
    m_tables[tableId].room = 0;
    if (m_store.deleteRoom(number) == AccountStore::Result::Failed)
        Log::writef(LogLevel::Error, "%s: cannot remove room %u: %s", m_name.c_str(), number,
                    m_store.lastError().c_str());
    m_rooms.erase(number);
    for (uint32_t id : members) {
        const auto member = m_users.find(id);
        if (member == m_users.end()) continue;
        standUp(member->second);
        if (member->second.connection == 0) removeUser(id);
    }
    Log::writef(LogLevel::Info, "%s: room %u ended", m_name.c_str(), number);
}

// (10,408) 32 bytes: another room with the rules of the user's last room; its first asker creates it (and
// pays), the other players of that room who ask join it.
bool GameServer::onAgain(Connection& connection, const unsigned char*, int) {
    User& user = *sessionUser(connection);
    if (roomOf(user) != nullptr) return true;
    const auto repeat = m_repeats.find(user.account.userId);
    if (repeat == m_repeats.end()) {
        sendSystemMessage(user, m_config.messages.noRoomToRepeat);
        return true;
    }
    const StoredRoom rules = repeat->second.rules;
    if (const auto again = m_rooms.find(repeat->second.againRoom); again != m_rooms.end()) {
        if (joinRoom(user, again->second)) return !connection.isClosing();
    }
    uint32_t number = 0;
    if (createRoom(user, rules.gameType, rules.countIndex, rules.ruleMask, &number)) {
        for (auto& [id, other] : m_repeats) {
            if (other.rules.roomNumber == rules.roomNumber) other.againRoom = number;
        }
    }
    return !connection.isClosing();
}

// Bots sit down in every empty chair and get ready; they are accounts of their own with distinct IP texts.
void GameServer::fillWithBots(Room& room) {
    const uint16_t tableId = room.stored.tableId;
    for (uint16_t c = 0; c < kTableChairs; ++c) {
        if (m_tables[tableId].chairs[c] != 0) continue;
        Account bot;
        bool found = false;
        // The lowest index whose bot is not on this server: the bots of ended rooms serve again, so the
        // database keeps as many bot accounts as seats were ever filled at once, not one per filled seat.
        const uint32_t lastIndex = static_cast<uint32_t>(m_tables.size()) * kTableChairs;
        for (uint32_t index = 1; index <= lastIndex && !found; ++index) {
            const std::string name = "bot-" + std::to_string(m_entry.serverId) + "-" + std::to_string(index);
            const std::string ip = "10." + std::to_string(m_entry.serverId) + "." +
                                   std::to_string(index / 250 % 256) + "." + std::to_string(index % 250 + 1);
            if (m_store.findOrCreateBot(name, "机器人" + std::to_string(index), ip, bot) !=
                AccountStore::Result::Ok) {
                Log::writef(LogLevel::Error, "%s: cannot make a bot: %s", m_name.c_str(),
                            m_store.lastError().c_str());
                return;
            }
            found = m_users.count(bot.userId) == 0;
        }
        if (!found) break;
        User& user = m_users[bot.userId];
        user.account = bot;
        seat(user, tableId, c);
        user.status = US_READY;
        broadcastStatus(user);
    }
    saveRoom(room);
}

// The group -------------------------------------------------------------------------------------------------

void GameServers::setPasswordChecks(PasswordChecks* checks) {
    for (const auto& server : m_servers) server->setPasswordChecks(checks);
}

GameServers::GameServers(const ServerConfig& config, AccountStore& store, const PasswordHasher& hasher,
                         EventLoop& loop)
    : m_config(config), m_loop(loop) {
    for (const GameServerEntry& entry : config.servers)
        m_servers.push_back(std::make_unique<GameServer>(entry, config, store, hasher, loop));
}

bool GameServers::start(std::string& error) {
    for (const auto& server : m_servers) {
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
    m_loop.addPeriodic(m_config.game.detectIntervalMilliseconds, [this](int64_t) {
        for (const auto& server : m_servers) server->probe();
    });
    // Bots are the only timed work; without them the loop sleeps until the next probe or packet.
    if (m_config.game.bots) {
        m_loop.addPeriodic(100, [this](int64_t now) {
            for (const auto& server : m_servers) server->tick(now);
        });
    }
    return true;
}

const GameServer* GameServers::find(uint16_t serverId) const {
    for (const auto& server : m_servers) {
        if (server->entry().serverId == serverId) return server.get();
    }
    return nullptr;
}

uint16_t GameServers::listedPort(const GameServerEntry& server) const {
    const GameServer* found = find(server.serverId);
    return found != nullptr ? found->port() : server.port;
}

uint32_t GameServers::onlineCount(const GameServerEntry& server) const {
    const GameServer* found = find(server.serverId);
    return found != nullptr ? found->onlineCount() : 0;
}

uint32_t GameServers::serverOfUser(uint32_t userId) const {
    for (const auto& server : m_servers) {
        if (server->seatsUser(userId)) return server->entry().serverId;
    }
    return 0;
}

}  // namespace devserver
