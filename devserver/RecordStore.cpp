// SQLite implementation of the record store.
#include "devserver/RecordStore.h"

#include <sqlite3.h>

#include "devserver/AccountStore.h"
#include "devserver/SqliteStatement.h"

namespace devserver {
namespace {

using sqlite::bindBytes;
using sqlite::columnBytes;
using sqlite::StatementUse;

}  // namespace

// record is NULL while the room is played: such a room is not listed.
const char* const RecordStore::kMigration =
    "CREATE TABLE IF NOT EXISTS room_records ("
    "  record_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  room_number INTEGER NOT NULL,"
    "  ended_at INTEGER NOT NULL DEFAULT 0,"
    "  record BLOB"
    ");"
    "CREATE INDEX IF NOT EXISTS room_records_by_number ON room_records (room_number, record_id);"
    "CREATE TABLE IF NOT EXISTS room_record_players ("
    "  record_id INTEGER NOT NULL REFERENCES room_records (record_id) ON DELETE CASCADE,"
    "  chair INTEGER NOT NULL,"
    "  user_id INTEGER NOT NULL,"
    "  PRIMARY KEY (record_id, chair)"
    ");"
    "CREATE INDEX IF NOT EXISTS room_record_players_by_user ON room_record_players (user_id, record_id);"
    "CREATE TABLE IF NOT EXISTS hand_records ("
    "  record_id INTEGER NOT NULL REFERENCES room_records (record_id) ON DELETE CASCADE,"
    "  hand_index INTEGER NOT NULL,"
    "  record BLOB NOT NULL,"
    "  PRIMARY KEY (record_id, hand_index)"
    ");";

// Stores game records in SQLite through statements that open prepares on the account store's
// connection, which is borrowed and not closed here. A room begins as a row whose record is NULL,
// and its hands are added under the row's id. finishRoom then fills in the record, which hides the
// room from findOpenRoom and shows it to roomsOfUser and roomOfUser. Calls made without a database
// return Failed.
RecordStore::~RecordStore() {
    close();
}

bool RecordStore::open(AccountStore& accounts, std::string& error) {
    // Statements of an earlier open are finalised first, since preparing overwrites their
    // pointers.
    close();
    if (accounts.database() == nullptr) {
        error = "the record store needs an open database";
        return false;
    }
    m_database = accounts.database();
    // Each entry pairs a member with its SQL. A new statement must be added here and in
    // finalizeAll, or it would leak.
    const struct {
        sqlite3_stmt** statement;
        const char* sql;
    } statements[] = {
        {&m_findOpen,
         "SELECT record_id FROM room_records WHERE room_number = ?1 AND record IS NULL ORDER BY record_id "
         "DESC "
         "LIMIT 1"},
        {&m_insertRoom, "INSERT INTO room_records (room_number) VALUES (?1)"},
        {&m_insertPlayer, "INSERT INTO room_record_players (record_id, chair, user_id) VALUES (?1, ?2, ?3)"},
        {&m_insertHand,
         "INSERT OR REPLACE INTO hand_records (record_id, hand_index, record) VALUES (?1, ?2, ?3)"},
        {&m_loadPlayers,
         "SELECT chair, user_id FROM room_record_players WHERE record_id = ?1 ORDER BY chair"},
        {&m_finishRoom,
         "UPDATE room_records SET ended_at = ?2, record = ?3 WHERE record_id = ?1 AND record IS NULL"},
        {&m_roomsOfUser,
         "SELECT r.record FROM room_records r JOIN room_record_players p ON p.record_id = r.record_id "
         "WHERE p.user_id = ?1 AND r.record IS NOT NULL ORDER BY r.ended_at DESC, r.record_id DESC LIMIT ?2"},
        {&m_roomOfUser,
         "SELECT r.record_id FROM room_records r JOIN room_record_players p ON p.record_id = r.record_id "
         "WHERE p.user_id = ?1 AND r.room_number = ?2 AND r.record IS NOT NULL "
         "ORDER BY r.ended_at DESC, r.record_id DESC LIMIT 1"},
        {&m_loadHands, "SELECT record FROM hand_records WHERE record_id = ?1 ORDER BY hand_index"},
    };
    for (const auto& entry : statements) {
        // The persistent flag tells SQLite that the statement will be kept and reused many times.
        if (sqlite3_prepare_v3(m_database, entry.sql, -1, SQLITE_PREPARE_PERSISTENT, entry.statement,
                               nullptr) != SQLITE_OK) {
            // The message is built before close, which clears the database pointer that lastError
            // reads.
            error = "cannot prepare a record statement: " + lastError();
            close();
            return false;
        }
    }
    return true;
}

// sqlite3_finalize accepts null, so this also works after an open that failed halfway, and nulling
// the pointers makes a second call harmless.
void RecordStore::finalizeAll() {
    for (sqlite3_stmt** statement :
         {&m_findOpen, &m_insertRoom, &m_insertPlayer, &m_insertHand, &m_loadPlayers, &m_finishRoom,
          &m_roomsOfUser, &m_roomOfUser, &m_loadHands}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

// Only the borrowed pointer is dropped. SQLite wants the statements finalised before their
// connection is destroyed, so this must run before the account store closes it.
void RecordStore::close() {
    finalizeAll();
    m_database = nullptr;
}

std::string RecordStore::lastError() const {
    return m_database != nullptr ? sqlite3_errmsg(m_database) : "no database";
}

// recordId is written only when a room is found. Should several open rows share a number, the
// highest record id wins.
RecordStore::Result RecordStore::findOpenRoom(uint32_t roomNumber, int64_t& recordId) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_findOpen);
    sqlite3_bind_int64(m_findOpen, 1, roomNumber);
    const int step = sqlite3_step(m_findOpen);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    recordId = sqlite3_column_int64(m_findOpen, 0);
    return Result::Ok;
}

RecordStore::Result RecordStore::openRoom(uint32_t roomNumber, const std::array<uint32_t, 4>& players,
                                          int64_t& recordId) {
    const Result found = findOpenRoom(roomNumber, recordId);
    // An open room is reused as it stands, and the players passed in are then ignored. A missing
    // database also leaves here, as Failed, before sqlite3_exec could be given a null pointer.
    if (found != Result::NotFound) return found;
    // The savepoint makes the room and its players one unit, and unlike BEGIN it also works inside
    // a transaction that is already open.
    if (sqlite3_exec(m_database, "SAVEPOINT open_room;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Result::Failed;
    bool ok;
    {
        StatementUse use(m_insertRoom);
        sqlite3_bind_int64(m_insertRoom, 1, roomNumber);
        ok = sqlite3_step(m_insertRoom) == SQLITE_DONE;
    }
    // The id must be read before the player inserts, which change the last rowid themselves. If
    // the room insert failed the value is stale, but then ok is false and it goes unused.
    const int64_t id = sqlite3_last_insert_rowid(m_database);
    for (size_t chair = 0; ok && chair < players.size(); ++chair) {
        // An empty chair gets no row, yet the others keep their numbers: players 7, 0, 9, 0 are
        // stored at chairs 0 and 2.
        if (players[chair] == 0) continue;
        StatementUse use(m_insertPlayer);
        sqlite3_bind_int64(m_insertPlayer, 1, id);
        sqlite3_bind_int(m_insertPlayer, 2, static_cast<int>(chair));
        sqlite3_bind_int64(m_insertPlayer, 3, players[chair]);
        ok = sqlite3_step(m_insertPlayer) == SQLITE_DONE;
    }
    if (!ok) {
        // ROLLBACK TO undoes the inserts but leaves the savepoint on the stack, so RELEASE has to
        // follow to remove it.
        sqlite3_exec(m_database, "ROLLBACK TO open_room; RELEASE open_room;", nullptr, nullptr, nullptr);
        return Result::Failed;
    }
    // Releasing an outermost savepoint commits, so this step can fail too, and recordId is set
    // only after it.
    if (sqlite3_exec(m_database, "RELEASE open_room;", nullptr, nullptr, nullptr) != SQLITE_OK)
        return Result::Failed;
    recordId = id;
    return Result::Ok;
}

// Storing the same hand index again replaces the earlier bytes instead of failing on the primary
// key.
RecordStore::Result RecordStore::addHand(int64_t recordId, uint32_t handIndex, const std::string& bytes) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_insertHand);
    sqlite3_bind_int64(m_insertHand, 1, recordId);
    sqlite3_bind_int64(m_insertHand, 2, handIndex);
    bindBytes(m_insertHand, 3, bytes);
    return sqlite3_step(m_insertHand) == SQLITE_DONE ? Result::Ok : Result::Failed;
}

RecordStore::Result RecordStore::players(int64_t recordId, std::array<uint32_t, 4>& players) {
    if (m_database == nullptr) return Result::Failed;
    // Clearing first makes chairs without a row read as 0. An unknown record id therefore gives Ok
    // with four zeros, not NotFound.
    players = {};
    StatementUse use(m_loadPlayers);
    sqlite3_bind_int64(m_loadPlayers, 1, recordId);
    int step;
    while ((step = sqlite3_step(m_loadPlayers)) == SQLITE_ROW) {
        const int chair = sqlite3_column_int(m_loadPlayers, 0);
        // The chair comes from the file, so it is checked before it is used as an array index.
        if (chair >= 0 && chair < 4)
            players[size_t(chair)] = static_cast<uint32_t>(sqlite3_column_int64(m_loadPlayers, 1));
    }
    return step == SQLITE_DONE ? Result::Ok : Result::Failed;
}

RecordStore::Result RecordStore::finishRoom(int64_t recordId, int64_t endedAt, const std::string& bytes) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_finishRoom);
    sqlite3_bind_int64(m_finishRoom, 1, recordId);
    sqlite3_bind_int64(m_finishRoom, 2, endedAt);
    bindBytes(m_finishRoom, 3, bytes);
    if (sqlite3_step(m_finishRoom) != SQLITE_DONE) return Result::Failed;
    // The update matches only a row whose record is still NULL. An unknown id or a room already
    // finished changes no row and gives NotFound, so a written record is not overwritten.
    return sqlite3_changes(m_database) > 0 ? Result::Ok : Result::NotFound;
}

// A user without listed rooms gets Ok and an empty list. On Failed the list may hold the rows read
// before the error. SQLite takes a negative limit as no limit.
RecordStore::Result RecordStore::roomsOfUser(uint32_t userId, int limit, std::vector<std::string>& records) {
    if (m_database == nullptr) return Result::Failed;
    records.clear();
    StatementUse use(m_roomsOfUser);
    sqlite3_bind_int64(m_roomsOfUser, 1, userId);
    sqlite3_bind_int(m_roomsOfUser, 2, limit);
    int step;
    while ((step = sqlite3_step(m_roomsOfUser)) == SQLITE_ROW)
        records.push_back(columnBytes(m_roomsOfUser, 0));
    return step == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// Room numbers are reused, so the latest end time decides: if the user finished room 12 at times
// 100 and 200, the id of the second is returned. Rooms still being played are passed over.
RecordStore::Result RecordStore::roomOfUser(uint32_t userId, uint32_t roomNumber, int64_t& recordId) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_roomOfUser);
    sqlite3_bind_int64(m_roomOfUser, 1, userId);
    sqlite3_bind_int64(m_roomOfUser, 2, roomNumber);
    const int step = sqlite3_step(m_roomOfUser);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    recordId = sqlite3_column_int64(m_roomOfUser, 0);
    return Result::Ok;
}

// The room itself is not looked up, so an unknown id gives Ok with no hands, just like a room that
// has none yet.
RecordStore::Result RecordStore::hands(int64_t recordId, std::vector<std::string>& hands) {
    if (m_database == nullptr) return Result::Failed;
    hands.clear();
    StatementUse use(m_loadHands);
    sqlite3_bind_int64(m_loadHands, 1, recordId);
    int step;
    while ((step = sqlite3_step(m_loadHands)) == SQLITE_ROW) hands.push_back(columnBytes(m_loadHands, 0));
    // The loop ends on any code but a row, and only SQLITE_DONE means that every hand was read.
    return step == SQLITE_DONE ? Result::Ok : Result::Failed;
}

}  // namespace devserver
