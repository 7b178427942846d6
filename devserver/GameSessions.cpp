// Sessions and seats of a game server: the logon, detect probes, a connection's end (a seat in a room is
// kept offline), sitting down and standing up.
#include <algorithm>

#include "devserver/GameServer.h"
#include "devserver/TextCodec.h"
#include "engine/Log.h"
#include "net/Packet.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

}  // namespace

// Sessions and probes ---------------------------------------------------------------------------------------

void GameServer::onConnectionClosed(Connection& connection) {
    // A connection without a session has nothing to tidy up.
    const auto found = m_sessions.find(connection.id());
    if (found == m_sessions.end()) return;
    // Copied before the erase, which makes found invalid.
    const uint32_t userId = found->second.userId;
    m_sessions.erase(found);
    const auto user = m_users.find(userId);
    // User id 0 means that nobody is logged on here, or that a newer logon took the user over. A
    // different connection id means the user is already served by another connection, so the end
    // of this one must not put that user offline.
    if (userId == 0 || user == m_users.end() || user->second.connection != connection.id()) return;
    User& gone = user->second;
    gone.connection = 0;
    gone.known.clear();
    if (roomOf(gone) != nullptr) {
        // The seat is kept for the return of its owner (or the end of the room).
        if (gone.status != US_OFFLINE) gone.statusBeforeOffline = gone.status;
        // The earlier status is saved before this line so that onLogonChecked can restore it. The
        // check above keeps US_OFFLINE itself from being saved as the status to go back to.
        gone.status = US_OFFLINE;
        broadcastStatus(gone);
        setPlayedByServer(gone, true);
        Log::writef(LogLevel::Info, "%s: user %u offline in room %u", m_name.c_str(), userId,
                    m_tables[gone.table].room);
        return;
    }
    // Without a room the seat is given up and the user forgotten. Standing up comes first because
    // removeUser erases the record that gone refers to.
    if (gone.table != kNone) standUp(gone);
    removeUser(userId);
}

void GameServer::probe() {
    for (auto& [id, session] : m_sessions) {
        Connection* connection = m_loop.findConnection(id);
        // A held connection waits for its password check: its echoes are behind that request, unread.
        if (connection == nullptr || connection->isClosing() || connection->isHeld()) continue;
        // The count goes up with each probe sent and onDetect sets it back to 0. With detectMisses
        // at 3, three rounds send a probe, and the fourth closes the connection if no echo came in
        // between.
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

// Frees the chair if it still holds this user, so a stale position can't turn out somebody else.
// The range checks also cover an unseated user. The user's own table and chair stay as they were;
// the caller sets them afterwards.
void GameServer::vacateSeat(const User& user) {
    if (user.table < m_tables.size() && user.chair < kTableChairs &&
        m_tables[user.table].chairs[user.chair] == user.account.userId)
        m_tables[user.table].chairs[user.chair] = 0;
}

// Moves a user to a chair. The target must be in range and free: it is written here without a
// check, and onSitDown tests it beforehand.
void GameServer::seat(User& user, uint16_t table, uint16_t chair) {
    // Kept because the fields are overwritten below, while the broadcast and the release of bots
    // still need the table that was left.
    const uint16_t oldTable = user.table;
    vacateSeat(user);
    user.table = table;
    user.chair = chair;
    user.status = US_SIT;
    m_tables[table].chairs[chair] = user.account.userId;
    // The newcomer and the people at the table are made known to each other in both directions
    // before the new status goes out.
    for (User* mate : usersAt(table)) {
        if (mate == &user) continue;
        makeKnown(*mate, user);
        makeKnown(user, *mate);
    }
    broadcastStatus(user, oldTable);
    // A move to another chair of the same table leaves that table's bots alone.
    if (oldTable != table) releaseBotsOfRoomlessTable(oldTable);
}

// The counterpart of seat: frees the chair, makes the user free and lets the old table's bots go
// if it has no room. The record stays in m_users; removeUser is a separate step.
void GameServer::standUp(User& user) {
    const uint16_t oldTable = user.table;
    vacateSeat(user);
    user.table = kNone;
    user.chair = kNone;
    user.status = US_FREE;
    broadcastStatus(user, oldTable);
    releaseBotsOfRoomlessTable(oldTable);
}

// Tells the users who know this one that it is gone, then erases the record. References to the
// user are invalid afterwards.
void GameServer::removeUser(uint32_t userId) {
    const auto found = m_users.find(userId);
    if (found == m_users.end()) return;
    CMD_GR_UserStatus status{};
    status.dwUserID = userId;
    status.UserStatus.wTableID = kNone;
    status.UserStatus.wChairID = kNone;
    status.UserStatus.cbUserStatus = US_NULL;
    for (auto& [id, viewer] : m_users) {
        // The erase both tests and clears the viewer's knowledge: it returns 0 for a viewer who
        // was not told of this user, and that viewer gets no message.
        if (id == userId || viewer.known.erase(userId) == 0) continue;
        sendTo(viewer, MDM_GR_USER, SUB_GR_USER_STATUS, &status, sizeof status);
    }
    m_users.erase(found);
}

// Logon and probes ------------------------------------------------------------------------------------------

// (1,1) CMD_GR_LogonUserID, 84 bytes: user id @12, password @16, kind id @82.
bool GameServer::onLogon(Connection& connection, const CMD_GR_LogonUserID& request) {
    // The lookup creates the session if the connection has none yet; a user id other than 0 means
    // that a logon has already succeeded here.
    if (m_sessions[connection.id()].userId != 0) return connection.refuse("a second logon on one connection");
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
    // An unknown account, a bot, an empty password and a wrong game kind take the same way out as
    // a wrong password, so the client gets the same reply for each of them.
    const bool checked = lookup == AccountStore::Result::Ok && !account.bot && !password.empty();
    if (!checked || request.wKindID != m_entry.kindId) {
        onLogonChecked(connection, userId, PasswordVerdict::Mismatch);
        return !connection.isClosing();
    }
    // The verdict arrives through the callback, which keeps the user id and not the account read
    // above. The password is moved away and must not be used after this call.
    m_checks->verify(connection, userId, account.passwordHash, std::move(password),
                     [this, userId](Connection& verified, PasswordVerdict verdict) {
                         onLogonChecked(verified, userId, verdict);
                     });
    return !connection.isClosing();
}

// Both ways through onLogon end here. After a match it binds session and user to each other, sends
// the logon sequence and, for a user who was offline, restores the kept seat.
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
    // Finds the record kept for an offline user or creates a new one, so a returning user still
    // has its table and chair.
    User& user = m_users[userId];
    if (user.connection != 0 && user.connection != connection.id()) {
        // The newer connection wins: the old one is closed and forgets its user.
        if (Connection* old = m_loop.findConnection(user.connection)) old->close("logged on again elsewhere");
        // With user id 0 in the old session, onConnectionClosed returns early for that connection
        // and leaves the user and its seat to the new one.
        if (const auto old = m_sessions.find(user.connection); old != m_sessions.end())
            old->second.userId = 0;
    }
    user.account = account;
    user.connection = connection.id();
    // The new client has not been told of anybody, so the marks of the earlier connection would
    // make the server skip people it has to introduce again.
    user.known.clear();
    session.userId = userId;
    session.unansweredProbes = 0;
    // Remembered before the status is restored, since the broadcast and the log line at the end
    // depend on it. A user who was US_SIT when the connection broke is US_SIT again here.
    const bool returning = user.status == US_OFFLINE;
    if (returning) user.status = user.statusBeforeOffline;

    CMD_GR_LogonSuccess success{};
    CMD_GR_ConfigServer config{};
    config.wTableCount = static_cast<uint16_t>(m_tables.size());
    config.wChairCount = kTableChairs;
    config.wServerType = m_entry.serverType;
    // The order matters to the client: success, configuration, the user's own entry, the people at
    // its table, and the finish message after them.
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
    // The others at last see the restored status in place of US_OFFLINE.
    if (returning) broadcastStatus(user);
    Log::writef(LogLevel::Debug, "%s: user %u logged on%s", connection.describe().c_str(), userId,
                returning ? " (back to its seat)" : "");
}

bool GameServer::onDetect(Connection& connection) {
    m_sessions[connection.id()].unansweredProbes = 0;
    return true;
}

// Seats -----------------------------------------------------------------------------------------------------

// (3,3) CMD_GR_UserSitDown, 37 bytes. Table and chair 0xFFFF: the server picks a seat at a table without a
// room, next to somebody when it can. On a private-room server a seat comes only with a room: a sit-down
// from a user without one is ignored without a reply (a refusal's text would show), so the client stays in
// the lobby until it creates or joins a room.
bool GameServer::onSitDown(Connection& connection, const CMD_GR_UserSitDown& request) {
    // The pointer is used unchecked, so the connection must have a logged-on user by now.
    User& user = *sessionUser(connection);
    const uint16_t table = request.wTableID;
    const uint16_t chair = request.wChairID;
    const bool anySeat = table == kNone && chair == kNone;
    if ((m_entry.serverType & GAME_GENRE_PRIVATE) != 0 && roomOf(user) == nullptr) {
        Log::writef(LogLevel::Debug, "%s: sit-down of user %u without a room ignored",
                    connection.describe().c_str(), user.account.userId);
        return true;
    }
    if (user.table != kNone) {
        if (anySeat || (table == user.table && chair == user.chair)) {
            // Already seated: the client learns its seat again.
            sendStatus(user, user);
            return true;
        }
        // A seat in a room can't be exchanged for another one by sitting down; without a room the
        // user may move.
        if (roomOf(user) != nullptr) {
            sendRequestFailure(user, m_config.messages.seatRefused);
            return true;
        }
    }
    uint16_t chosenTable = kNone;
    uint16_t chosenChair = kNone;
    if (anySeat) {
        // The first pass takes tables where somebody sits, the second takes empty ones too. With
        // table 0 empty and chairs 0 and 2 of table 1 taken, the first pass skips table 0 and
        // picks chair 1 of table 1. Tables with a room are left out in both.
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
        // The range tests must come first, as the later ones use the client's numbers as indexes.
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
bool GameServer::onStandUp(Connection& connection, const CMD_GR_UserStandUp&) {
    User& user = *sessionUser(connection);
    if (user.table == kNone) return true;
    Room* room = roomOf(user);
    // Once a room has started, its people can't leave their seats this way, not even between two
    // hands.
    if (room != nullptr && room->stored.started) {
        sendRequestFailure(user, m_config.messages.gameRunning);
        return true;
    }
    // Copied because standUp sets the user's chair to kNone, and the votes below are kept by chair
    // number.
    const uint16_t chair = user.chair;
    standUp(user);
    if (room != nullptr) {
        // A vote left behind would stay under this chair number and could be taken for that of the
        // next person to sit there.
        for (auto* votes : {&room->agreed, &room->refused})
            votes->erase(std::remove(votes->begin(), votes->end(), chair), votes->end());
        saveRoom(*room);
    }
    return !connection.isClosing();
}

}  // namespace devserver
