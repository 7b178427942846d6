// Private rooms of a game server (main 10): restoring them at start, creation (charged and stored in one
// transaction), joining, the room information, the dismissal vote, the end of a room and another room with
// the same rules.
#include <sodium.h>

#include <algorithm>
#include <ctime>

#include "devserver/GameServer.h"
#include "engine/Log.h"
#include "net/DataStream.h"

namespace devserver {
namespace {

using engine::Log;
using engine::LogLevel;

}  // namespace

// Runs on the tables while they are still empty: for each stored room it claims a table, puts the
// seated accounts into m_users and the chairs, and starts the clock for the bots. A room that
// cannot be placed is dropped and the rest go on; only a failed load makes the start fail, with
// the reason in error.
bool GameServer::restoreRooms(std::string& error) {
    std::vector<StoredRoom> rooms;
    if (m_store.loadRooms(m_entry.serverId, rooms) != AccountStore::Result::Ok) {
        error = m_name + ": cannot load the rooms: " + m_store.lastError();
        return false;
    }
    for (StoredRoom& stored : rooms) {
        // The second half catches two stored rooms that name the same table: the one loaded first
        // keeps it, the later one is deleted from the store as well, so it does not come back at
        // the next start.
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
            // A seat is skipped, not the whole room, when its chair is out of range or already
            // taken, its user already holds a seat from an earlier entry, or the account cannot be
            // read. The chair then stays empty for a guest or a bot, and the next saveRoom()
            // writes the seat list without it.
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
            // The status a returning person gets back is sitting, not ready, so a restored room
            // does not count people as ready who have not said so since the restart.
            user.statusBeforeOffline = US_SIT;
            table.chairs[seat.chair] = seat.userId;
        }
        // Both switches must be on: the room keeps the bot setting it was created with, and the
        // present configuration can still turn bots off for restored rooms.
        if (room.stored.bots && m_config.game.bots)
            room.botsDue = EventLoop::nowMilliseconds() + m_config.game.botDelayMilliseconds;
        m_rooms.emplace(stored.roomNumber, std::move(room));
    }
    if (!rooms.empty()) Log::writef(LogLevel::Info, "%s: %zu rooms restored", m_name.c_str(), m_rooms.size());
    return true;
}

// Private rooms ---------------------------------------------------------------------------------------------

GameServer::Room* GameServer::roomOf(const User& user) {
    // A user who sits nowhere has a table index beyond the tables, so this test also covers the
    // unseated. A table without a room holds 0, which matches no entry because room numbers are
    // drawn from 100000 upwards.
    if (user.table >= m_tables.size()) return nullptr;
    const auto room = m_rooms.find(m_tables[user.table].room);
    return room == m_rooms.end() ? nullptr : &room->second;
}

// A table with room 0 may still have people in its chairs, since endRoom() leaves them seated for
// a while; both conditions are needed, or a new room would open among the players of the old one.
// Returns kNone when no table qualifies.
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
    // The draw picks a starting point and the loop walks on from there, wrapping within the
    // server's 10000 numbers. For server 3 the base is 130000; a start of 9999 tries 139999 first,
    // then 130000, 130001 and so on, so a free number is found if there is one.
    const uint32_t start = randombytes_uniform(10000);
    for (uint32_t i = 0; i < 10000; ++i) {
        const uint32_t number = base + (start + i) % 10000;
        // Only a clear NotFound frees a number. A store error counts as taken, so with the
        // database failing the loop runs out and returns 0, which createRoom() reports as no free
        // table.
        if (m_rooms.count(number) == 0 && m_store.roomExists(number) == AccountStore::Result::NotFound)
            return number;
    }
    return 0;
}

// The chairs of the table are the truth about who sits in the room; room.stored.seats is not kept
// up to date in memory, so the list is rebuilt on a copy here. Call it after a change of seats. A
// failed write is logged and play goes on with the state in memory.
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

// Ends the room's life in memory and in the store. The erase at the end destroys the Room, so
// callers holding a reference to it must copy what they still need beforehand. The people at the
// table are not touched: callers stand them up or leave them seated.
void GameServer::forgetRoom(uint32_t number, uint16_t tableId) {
    m_tables[tableId].room = 0;
    if (m_store.deleteRoom(number) == AccountStore::Result::Failed)
        Log::writef(LogLevel::Error, "%s: cannot remove room %u: %s", m_name.c_str(), number,
                    m_store.lastError().c_str());
    m_rooms.erase(number);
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

// Checks the rules that span the servers: one seat and one unstarted room per user. It sends the
// refusal message itself, so callers just return. Being seated on this very server passes, as
// callers test that with roomOf(). Without a group only this server's own rooms are looked at.
bool GameServer::refusedByGroup(User& user, bool creating) {
    const uint32_t userId = user.account.userId;
    const uint32_t seatedOn = m_group != nullptr ? m_group->serverOfUser(userId) : 0;
    if (seatedOn != 0 && seatedOn != m_entry.serverId) {
        Log::writef(LogLevel::Info, "%s: user %u is seated in a room of game server %u", m_name.c_str(),
                    userId, seatedOn);
        sendSystemMessage(user, m_config.messages.alreadyInRoom);
        return true;
    }
    if (!creating) return false;
    const uint32_t ownedOn = m_group != nullptr ? m_group->serverOfUnstartedRoom(userId)
                                                : (unstartedRoomOf(userId) != 0 ? m_entry.serverId : 0);
    if (ownedOn != 0) {
        Log::writef(LogLevel::Info, "%s: user %u already owns an unstarted room on game server %u",
                    m_name.c_str(), userId, ownedOn);
        sendSystemMessage(user, m_config.messages.roomOwned);
        return true;
    }
    return false;
}

// Shared by onCreateRoom() and onAgain(). countIndex picks the hands and the price from tables and
// is not checked here, so it must already be 0 or 1. On false the user has been told why and
// nothing in memory has changed; number is written only on success and may be null.
bool GameServer::createRoom(User& user, uint8_t gameType, uint8_t countIndex, uint32_t ruleMask,
                            uint32_t* number) {
    if (refusedByGroup(user, true)) return false;
    const uint16_t table = freeTable();
    const uint32_t roomNumber = newRoomNumber();
    if (table == kNone || roomNumber == 0) {
        sendSystemMessage(user, m_config.messages.noFreeTable);
        return false;
    }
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
    // The creator takes chair 0; the room, its seat and the charge are stored together before any answer.
    room.stored.seats.push_back({0, user.account.userId});
    int64_t remaining = 0;
    // NotFound here means that the creator's cards do not cover the price, not that a record is
    // missing. Both failure branches leave before m_rooms or the table is touched, so memory does
    // not show a room the store refused.
    switch (m_store.createRoom(room.stored, kRoomCost[countIndex], remaining)) {
        case AccountStore::Result::Ok:
            break;
        case AccountStore::Result::NotFound:
            sendSystemMessage(user, m_config.messages.roomCardsShort);
            return false;
        default:
            Log::writef(LogLevel::Error, "%s: cannot create a room for user %u: %s", m_name.c_str(),
                        user.account.userId, m_store.lastError().c_str());
            sendSystemMessage(user, m_config.messages.serverFault);
            return false;
    }
    // The balance in memory follows the one the store returned after the charge; sendScore() below
    // shows it to the creator.
    user.account.insure = remaining;
    if (room.stored.bots) room.botsDue = EventLoop::nowMilliseconds() + m_config.game.botDelayMilliseconds;
    Room& created = m_rooms.emplace(roomNumber, std::move(room)).first->second;
    m_tables[table].room = roomNumber;
    // Drops a linger time left by an earlier room at this table, which was set for the people of
    // that room.
    m_tables[table].lingerDue = 0;

    CMD_GR_Create_Private_Sucess success{};
    success.dwRoomNum = roomNumber;
    success.dwCreatorID = user.account.userId;
    // The wire field is unsigned 32-bit while the balance is signed 64-bit: -5 is sent as 0 and
    // 5000000000 as 4294967295 instead of wrapping round.
    success.dwCardsLeft = static_cast<uint32_t>(std::clamp<int64_t>(remaining, 0, UINT32_MAX));
    sendTo(user, MDM_GR_PRIVATE, SUB_GR_CREATE_PRIVATE_SUCESS, &success, sizeof success);
    sendScore(user, user);
    // The table must already carry the room number at this point, because roomOf() finds a user's
    // room through the table. Seating also comes before the broadcast, which goes to the users at
    // the table and so has to include the creator.
    seat(user, table, 0);
    broadcastRoomInfo(created);
    Log::writef(LogLevel::Info, "%s: user %u created room %u at table %u", m_name.c_str(),
                user.account.userId, roomNumber, table);
    if (number != nullptr) *number = roomNumber;
    return true;
}

// Takes the lowest empty chair, then stores the new seat list and shows the room to the whole
// table. False means that the user was refused by the group check or that no chair is free, and
// that the matching message has been sent. Callers make sure the user has no room on this server
// yet.
bool GameServer::joinRoom(User& user, Room& room) {
    if (refusedByGroup(user, false)) return false;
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

// (10,402) CMD_GR_Create_Private, 39 bytes: count index @1 (0 or 1), game type @2 (0 or 1), rule mask @3
// (type 0: one of 1, 2, 4; type 1: stored as 0).
bool GameServer::onCreateRoom(Connection& connection, const CMD_GR_Create_Private& request) {
    User& user = *sessionUser(connection);
    if (const Room* room = roomOf(user)) {
        sendSystemMessage(user, m_config.messages.alreadyInRoom);
        sendRoomInfo(user, *room);
        return true;
    }
    // The index test also guards the lookups in kRoomHands and kRoomCost further down, since
    // createRoom() uses the value as it comes.
    if ((m_entry.serverType & GAME_GENRE_PRIVATE) == 0 || request.bPlayCoutIdex > 1 ||
        request.cbGameType > 1) {
        sendSystemMessage(user, m_config.messages.roomRulesInvalid);
        return true;
    }
    // Type 0 plays one bird rule: exactly one of bits 0..2. Type 1 has no rules; a choice left over from
    // type 0 on the client is stored as none.
    uint32_t ruleMask = request.dwRuleMask;
    // A mask with no bit or with several, such as 0 or 3 (1 and 2 together), is refused rather
    // than reduced to one rule.
    if (request.cbGameType == 0 && ruleMask != 1 && ruleMask != 2 && ruleMask != 4) {
        Log::writef(LogLevel::Info, "%s: user %u asked for type 0 with rule mask %u", m_name.c_str(),
                    user.account.userId, ruleMask);
        sendSystemMessage(user, m_config.messages.roomRulesInvalid);
        return true;
    }
    if (request.cbGameType == 1 && ruleMask != 0) {
        Log::writef(LogLevel::Info, "%s: user %u sent rule mask %u for type 1; stored as 0", m_name.c_str(),
                    user.account.userId, ruleMask);
        ruleMask = 0;
    }
    createRoom(user, request.cbGameType, request.bPlayCoutIdex, ruleMask, nullptr);
    // Sending can put the connection into closing, so the handler's result is read from the
    // connection after the work, not assumed to be true.
    return !connection.isClosing();
}

// (10,404) CMD_GR_Join_Private, 4 bytes: the room number. Five failed joins (no such room, full) within a
// minute refuse the user's joins for the rest of that minute.
bool GameServer::onJoinRoom(Connection& connection, const CMD_GR_Join_Private& request) {
    User& user = *sessionUser(connection);
    const int64_t now = EventLoop::nowMilliseconds();
    // Old entries of every user go, so that the map holds only the last minute's.
    for (auto entry = m_failedJoins.begin(); entry != m_failedJoins.end();) {
        // Times are appended in order, so the oldest is at the front and the loop can stop at the
        // first one still inside the window. A user whose list runs empty is erased, which also
        // clears the empty lists that the lookup below creates.
        while (!entry->second.empty() && now - entry->second.front() >= kFailedJoinWindowMilliseconds)
            entry->second.pop_front();
        entry = entry->second.empty() ? m_failedJoins.erase(entry) : std::next(entry);
    }
    std::deque<int64_t>& failedJoins = m_failedJoins[user.account.userId];
    // A refused attempt is not itself recorded, so asking again does not prolong the wait. With
    // failures at 0, 10, 20, 30 and 40 seconds, joins are refused until second 60, when the first
    // entry drops out and one more try is open.
    if (failedJoins.size() >= kFailedJoinLimit) {
        Log::writef(LogLevel::Info, "%s: user %u refused a join after %zu failed ones", m_name.c_str(),
                    user.account.userId, failedJoins.size());
        sendSystemMessage(user, m_config.messages.joinLimited);
        return true;
    }
    const uint32_t number = request.dwRoomNum;
    const auto room = m_rooms.find(number);
    // An unknown number is counted before the user's own seat is looked at, so guessing numbers
    // while seated in a room uses up the limit too.
    if (room == m_rooms.end()) {
        failedJoins.push_back(now);
        sendSystemMessage(user, m_config.messages.roomMissing);
        return true;
    }
    // Asking for the room one already sits in is answered with the current status and room
    // information, as for a client that has lost its view. Neither this nor being seated in a
    // different room counts as a failed join.
    if (Room* current = roomOf(user)) {
        if (current != &room->second)
            sendSystemMessage(user, m_config.messages.alreadyInRoom);
        else
            sendStatus(user, user);
        sendRoomInfo(user, *current);
        return true;
    }
    // Each false from joinRoom() is counted, which includes a user seated on another game server
    // and not just a full room.
    if (!joinRoom(user, room->second)) failedJoins.push_back(now);
    return !connection.isClosing();
}

// With no vote running the record goes out zeroed, and that is how a client learns that a vote is
// over. The lists hold chair numbers, not user ids.
void GameServer::sendDismissInfo(User& viewer, const Room& room) {
    CMD_GF_Private_Dismiss_Info info{};
    if (room.voting) {
        info.dwDismissUserCount = static_cast<uint32_t>(room.agreed.size());
        for (size_t i = 0; i < room.agreed.size() && i < MAX_CHAIR; ++i)
            info.dwDissChairID[i] = room.agreed[i];
        info.dwNotAgreeUserCout = static_cast<uint32_t>(room.refused.size());
        for (size_t i = 0; i < room.refused.size() && i < MAX_CHAIR; ++i)
            info.dwNotAgreeChairID[i] = room.refused[i];
        // The seconds left, rounded up: a running vote never shows 0.
        const int64_t left = room.voteDeadline - EventLoop::nowMilliseconds();
        // 29001 ms left give 30 and 1 ms gives 1. A deadline already passed but not yet handled by
        // tickRooms() would give 0 or less, and the clamp lifts it to 1.
        info.dwValue = static_cast<uint32_t>(std::clamp<int64_t>((left + 999) / 1000, 1, 3600));
    }
    sendTo(viewer, MDM_GR_PRIVATE, SUB_GR_PRIVATE_DISMISS, &info, sizeof info);
}

void GameServer::sendDismissInfo(const Room& room) {
    for (User* viewer : usersAt(room.stored.tableId)) sendDismissInfo(*viewer, room);
}

// For votes that fail, by refusal or time-out; a vote that succeeds goes to endRoom() instead. The
// vote is cleared before sendDismissInfo(), so that the table receives the zeroed record. The
// start of a hand is then tried again, as the table may have become ready while the vote ran.
void GameServer::endVote(Room& room, const char* why) {
    room.voting = false;
    room.voteDeadline = 0;
    room.agreed.clear();
    room.refused.clear();
    Log::writef(LogLevel::Info, "%s: the dismissal vote of room %u ended (%s); the room goes on",
                m_name.c_str(), room.stored.roomNumber, why);
    sendDismissInfo(room);
    startHandIfReady(room.stored.tableId);
}

// Gives the price back to the creator, then removes the room and everybody in it. The room
// reference dies in forgetRoom(), so number, table, creator and cost are copied first. tell is
// true when the creator dissolved the room and false when the tick found it empty.
void GameServer::removeUnstartedRoom(Room& room, bool tell) {
    const uint32_t number = room.stored.roomNumber;
    const uint16_t tableId = room.stored.tableId;
    const uint32_t creator = room.stored.creatorId;
    // The index comes from the stored room, so a value outside 0 and 1 falls back to the first
    // price instead of reading past the table.
    const int64_t cost = kRoomCost[room.stored.countIndex < 2 ? room.stored.countIndex : 0];
    int64_t balance = 0;
    if (m_store.addRoomCards(creator, cost, balance) == AccountStore::Result::Ok) {
        // The creator may not be on this server any more; the cards are then returned in the store
        // alone.
        if (const auto owner = m_users.find(creator); owner != m_users.end()) {
            owner->second.account.insure = balance;
            sendScore(owner->second, owner->second);
        }
    } else {
        Log::writef(LogLevel::Error, "%s: cannot give back the %lld cards of room %u to user %u: %s",
                    m_name.c_str(), static_cast<long long>(cost), number, creator,
                    m_store.lastError().c_str());
    }
    // Ids are collected instead of pointers because removeUser() below takes users out of m_users;
    // each id is looked up again before use. Bots are left out here and go through
    // releaseBotsOfRoomlessTable(), which acts only once the table has neither a room nor a
    // person.
    std::vector<uint32_t> members;
    for (User* member : usersAt(tableId)) {
        if (member->account.bot) continue;
        if (tell) sendSystemMessage(*member, m_config.messages.roomDissolved);
        members.push_back(member->account.userId);
    }
    forgetRoom(number, tableId);
    for (uint32_t id : members) {
        const auto member = m_users.find(id);
        if (member == m_users.end()) continue;
        // Read before standUp(). A person without a connection was kept on the server for the
        // seat, so the user goes together with it.
        const bool offline = member->second.connection == 0;
        standUp(member->second);
        if (offline) removeUser(id);
    }
    releaseBotsOfRoomlessTable(tableId);
    Log::writef(LogLevel::Info, "%s: room %u removed before its first hand (%s), %lld cards back to user %u",
                m_name.c_str(), number, tell ? "dissolved by its creator" : "nobody seated",
                static_cast<long long>(cost), creator);
}

// Called at the start of each tick(). It ends votes past their deadline, removes unstarted rooms
// nobody sits in, and clears tables whose ended room has lingered long enough.
void GameServer::tickRooms(int64_t now) {
    // Numbers are gathered first and handled after the loop, since removing a room erases it from
    // m_rooms and would break the iteration. Each is looked up again because an earlier step may
    // already have removed it.
    std::vector<uint32_t> expired;
    std::vector<uint32_t> empty;
    for (auto& [number, room] : m_rooms) {
        if (room.voting && now >= room.voteDeadline) expired.push_back(number);
        // Once a hand has been played or started, a room is no longer removed for being empty;
        // what follows concerns rooms that can still be refunded.
        if (room.stored.started || room.stored.handsPlayed != 0) continue;
        bool person = false;
        for (User* seated : usersAt(room.stored.tableId)) person = person || !seated->account.bot;
        if (person) {
            room.emptySince = 0;
            continue;
        }
        // The clock starts at the first tick that finds no person and is reset as soon as one sits
        // there again. With emptyRoomMinutes at 30 the room goes after 1800000 ms without a break;
        // bots in the chairs do not stop the clock.
        if (room.emptySince == 0) room.emptySince = now;
        if (now - room.emptySince >= int64_t{m_config.game.emptyRoomMinutes} * 60000) empty.push_back(number);
    }
    for (uint32_t number : expired) {
        if (const auto room = m_rooms.find(number); room != m_rooms.end()) endVote(room->second, "time-out");
    }
    for (uint32_t number : empty) {
        if (const auto room = m_rooms.find(number); room != m_rooms.end())
            removeUnstartedRoom(room->second, false);
    }
    for (uint16_t t = 0; t < m_tables.size(); ++t) {
        Table& table = m_tables[t];
        if (table.lingerDue == 0 || now < table.lingerDue) continue;
        table.lingerDue = 0;
        // The table may have been given a new room in the meantime, and its players must not be
        // stood up for the old one.
        if (table.room != 0) continue;
        // The people are listed before the first standUp(), because standing up changes the chairs
        // that the list is drawn from.
        std::vector<User*> left;
        for (User* seated : usersAt(t))
            if (!seated->account.bot) left.push_back(seated);
        for (User* person : left) {
            Log::writef(LogLevel::Info, "%s: user %u stood up from the ended room's table %u", m_name.c_str(),
                        person->account.userId, t);
            standUp(*person);
        }
    }
}

// (10,406) one byte, 1 agrees (a first agreement asks for the vote), 0 refuses. Before the first hand the
// creator's request dissolves the room at once and a guest's makes the guest leave. After the start every
// seated person votes (bots do not, offline people count); more than half agreeing dissolves the room, any
// refusal or the end of dismiss_vote_seconds ends the vote.
bool GameServer::onDismiss(Connection& connection, const CMD_GR_Dismiss_Private& request) {
    User& user = *sessionUser(connection);
    Room* room = roomOf(user);
    if (room == nullptr) return true;
    const bool agree = request.bDismiss != 0;
    const uint16_t chair = user.chair;
    if (!room->stored.started && room->stored.handsPlayed == 0) {
        if (!agree) return true;
        if (user.account.userId == room->stored.creatorId) {
            removeUnstartedRoom(*room, true);
        } else {
            Log::writef(LogLevel::Info, "%s: user %u left room %u before its first hand", m_name.c_str(),
                        user.account.userId, room->stored.roomNumber);
            // The seat must be empty before saveRoom(), which reads the chairs; in the other order
            // the guest would come back to the seat after a restart.
            standUp(user);
            saveRoom(*room);
        }
        return !connection.isClosing();
    }
    if (!room->voting) {
        if (!agree) return true;
        room->voting = true;
        room->voteDeadline = EventLoop::nowMilliseconds() + int64_t{m_config.game.dismissVoteSeconds} * 1000;
        // The request is itself the first agreement, so the code below can already decide on it: a
        // person alone with bots gives 1 x 2 > 1 and the room ends without waiting.
        room->agreed.assign(1, chair);
        room->refused.clear();
    } else {
        const auto voted = [chair](const std::vector<uint16_t>& votes) {
            return std::find(votes.begin(), votes.end(), chair) != votes.end();
        };
        // A vote belongs to a chair and cannot be changed: a second message from the same chair is
        // ignored, whichever way it goes.
        if (voted(room->agreed) || voted(room->refused)) return true;
        (agree ? room->agreed : room->refused).push_back(chair);
    }
    // Voters are counted anew at each vote, so the majority follows the people seated now, not
    // those present when the vote began.
    uint32_t voters = 0;
    for (User* seated : usersAt(room->stored.tableId)) voters += seated->account.bot ? 0 : 1;
    // Sent before the outcome is handled, so that the table sees the deciding vote before the vote
    // is cleared or the room ends.
    sendDismissInfo(*room);
    if (!room->refused.empty()) {
        endVote(*room, "refused");
        return !connection.isClosing();
    }
    // Half is not enough: of four voters three must agree (2 x 2 is not above 4), of three voters
    // two.
    if (room->agreed.size() * 2 > voters) {
        // endRoom() destroys the room, so neither room nor anything in it may be used after this
        // call; the return reads just the connection.
        room->voting = false;
        endRoom(*room);
    }
    return !connection.isClosing();
}

// (10,407) to the table, then everybody stands up; bots and offline seats leave the server.
void GameServer::endRoom(Room& room) {
    // The end message, the recorder and the repeat entries all read room.stored, so they come
    // before forgetRoom(), which destroys the room. Number and table are copied for the steps
    // after it.
    const uint32_t number = room.stored.roomNumber;
    const uint16_t tableId = room.stored.tableId;
    CMD_GF_Private_End_Info end;
    end.lPlayerWinLose.assign(room.stored.scores.begin(), room.stored.scores.end());
    for (const auto& counters : room.stored.counters)
        end.cbCounters.insert(end.cbCounters.end(), counters.begin(), counters.end());
    end.PadForTable();
    // A room dissolved mid-hand ends without the hand's end.
    if (Table& table = m_tables[tableId]; table.game != nullptr && table.game->inHand())
        table.game->abandon();
    // The room is listed if a hand of it finished (the recorder knows); an unfinished hand adds nothing.
    if (m_recorder != nullptr) {
        const std::array<int64_t, kTableChairs> totals{room.stored.scores[0], room.stored.scores[1],
                                                       room.stored.scores[2], room.stored.scores[3]};
        m_recorder->recordRoomEnd(number, totals, room.stored.gameType,
                                  static_cast<int32_t>(room.stored.ruleMask),
                                  static_cast<int64_t>(std::time(nullptr)));
    }
    // Stops tick() from getting the bots ready for a next hand at a table that no longer has a
    // room.
    m_tables[tableId].botsReadyDue = 0;
    net::datastream stream;
    end.StreamValue(stream, true);
    std::vector<uint32_t> members;
    for (User* member : usersAt(tableId)) {
        sendTo(*member, MDM_GR_PRIVATE, SUB_GF_PRIVATE_END, stream.data(), static_cast<int>(stream.size()));
        members.push_back(member->account.userId);
        // Keeps a copy of the rules for onAgain(), offline people included. An againRoom of 0
        // means that nobody has opened the follow-up room yet; an entry from an earlier room is
        // overwritten.
        if (!member->account.bot) m_repeats[member->account.userId] = Repeat{room.stored, 0};
    }
    forgetRoom(number, tableId);
    // People stay at the roomless table (the room's end shows there) until they leave; offline people leave
    // now, and the bots go with the last person.
    for (uint32_t id : members) {
        const auto member = m_users.find(id);
        if (member == m_users.end() || member->second.account.bot || member->second.connection != 0) continue;
        standUp(member->second);
        removeUser(id);
    }
    // Those still connected go back to sitting, so that a ready or playing status from the ended
    // room does not last; the change is broadcast only where there is one.
    for (uint32_t id : members) {
        const auto member = m_users.find(id);
        if (member != m_users.end() && !member->second.account.bot && member->second.status != US_SIT) {
            member->second.status = US_SIT;
            broadcastStatus(member->second);
        }
    }
    releaseBotsOfRoomlessTable(tableId);
    // tickRooms() stands up whoever is still at the table when this time has passed, which makes
    // the table free for a new room.
    m_tables[tableId].lingerDue =
        EventLoop::nowMilliseconds() + int64_t{m_config.game.roomEndLingerSeconds} * 1000;
    Log::writef(LogLevel::Info, "%s: room %u ended", m_name.c_str(), number);
}

// All or nothing: the first loop only collects, and a single person in any chair leaves every bot
// where it is. The chairs are emptied in a second loop, as vacating them changes the list being
// read. An index beyond the tables is accepted and does nothing.
void GameServer::releaseBotsOfRoomlessTable(uint16_t tableId) {
    if (tableId >= m_tables.size() || m_tables[tableId].room != 0) return;
    std::vector<uint32_t> bots;
    for (uint32_t id : m_tables[tableId].chairs) {
        const auto user = m_users.find(id);
        if (id == 0 || user == m_users.end()) continue;
        if (!user->second.account.bot) return;  // a person is still there
        bots.push_back(id);
    }
    for (uint32_t id : bots) {
        vacateSeat(m_users.at(id));
        removeUser(id);
    }
}

// (10,408) 32 bytes: another room with the rules of the user's last room; its first asker creates it (and
// pays), the other players of that room who ask join it.
bool GameServer::onAgain(Connection& connection, const CMD_GR_Again_Private&) {
    User& user = *sessionUser(connection);
    if (roomOf(user) != nullptr) return true;
    const auto repeat = m_repeats.find(user.account.userId);
    if (repeat == m_repeats.end()) {
        sendSystemMessage(user, m_config.messages.noRoomToRepeat);
        return true;
    }
    const StoredRoom rules = repeat->second.rules;
    // An againRoom of 0, or one that has ended since, is not found, and the request goes on to
    // create a room. The same happens when the join fails; the asker then pays for the new room.
    if (const auto again = m_rooms.find(repeat->second.againRoom); again != m_rooms.end()) {
        if (joinRoom(user, again->second)) return !connection.isClosing();
    }
    uint32_t number = 0;
    if (createRoom(user, rules.gameType, rules.countIndex, rules.ruleMask, &number)) {
        // Points everyone who played the old room at the new one. If A, B and C finished room
        // 130042 and A's request creates 130077, all three entries now name 130077, and B and C
        // join it when they ask instead of paying for rooms of their own.
        for (auto& [id, other] : m_repeats) {
            if (other.rules.roomNumber == rules.roomNumber) other.againRoom = number;
        }
    }
    return !connection.isClosing();
}

}  // namespace devserver
