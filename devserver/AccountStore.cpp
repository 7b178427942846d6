// SQLite implementation of the account store: migrations, prepared statements, random game ids.
#include "devserver/AccountStore.h"

#include <fcntl.h>
#include <sodium.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "devserver/RecordStore.h"
#include "devserver/SqliteStatement.h"
#include "devserver/TextCodec.h"
#include "engine/Log.h"

namespace devserver {
namespace {

using sqlite::bindBytes;
using sqlite::columnBytes;
using sqlite::StatementUse;

// Migration i brings the schema from version i to version i + 1; append, never edit a published one.
const char* const kMigrations[] = {
    // 0 -> 1: accounts and public notices.
    "CREATE TABLE accounts ("
    "  user_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  account BLOB NOT NULL UNIQUE,"
    "  nickname BLOB NOT NULL DEFAULT x'',"
    "  password_hash TEXT NOT NULL,"
    "  game_id INTEGER NOT NULL UNIQUE,"
    "  face_id INTEGER NOT NULL DEFAULT 0,"
    "  gender INTEGER NOT NULL DEFAULT 0,"
    "  score INTEGER NOT NULL DEFAULT 0,"
    "  insure INTEGER NOT NULL DEFAULT 0,"
    "  head_url BLOB NOT NULL DEFAULT x'',"
    "  ip_text BLOB NOT NULL DEFAULT x'',"
    "  channel BLOB NOT NULL DEFAULT x'',"
    "  phone BLOB NOT NULL DEFAULT x'',"
    "  under_write BLOB NOT NULL DEFAULT x'',"
    "  spreader BLOB NOT NULL DEFAULT x'',"
    "  created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),"
    "  last_logon_at INTEGER NOT NULL DEFAULT 0"
    ");"
    "CREATE TABLE notices ("
    "  notice_key BLOB PRIMARY KEY,"
    "  text BLOB NOT NULL"
    ");",
    // 1 -> 2: bot accounts and the game servers' private rooms with their seats.
    "ALTER TABLE accounts ADD COLUMN is_bot INTEGER NOT NULL DEFAULT 0;"
    "CREATE TABLE rooms ("
    "  room_number INTEGER PRIMARY KEY,"
    "  server_id INTEGER NOT NULL,"
    "  table_id INTEGER NOT NULL,"
    "  creator_id INTEGER NOT NULL REFERENCES accounts (user_id),"
    "  game_type INTEGER NOT NULL,"
    "  count_index INTEGER NOT NULL,"
    "  rule_mask INTEGER NOT NULL,"
    "  total_hands INTEGER NOT NULL,"
    "  hands_played INTEGER NOT NULL DEFAULT 0,"
    "  started INTEGER NOT NULL DEFAULT 0,"
    "  bots INTEGER NOT NULL DEFAULT 0,"
    "  scores BLOB NOT NULL,"
    "  created_at INTEGER NOT NULL DEFAULT (strftime('%s','now')),"
    "  UNIQUE (server_id, table_id)"
    ");"
    "CREATE TABLE room_seats ("
    "  room_number INTEGER NOT NULL REFERENCES rooms (room_number) ON DELETE CASCADE,"
    "  chair INTEGER NOT NULL,"
    "  user_id INTEGER NOT NULL REFERENCES accounts (user_id),"
    "  PRIMARY KEY (room_number, chair)"
    ");",
    // 2 -> 3: nicknames are kept as UTF-8; the rows are converted in code (convertNicknames).
    "SELECT 1;",
    // 3 -> 4: the log of every finished hand, by room (room numbers are reused, so rows are not keyed by it).
    "CREATE TABLE IF NOT EXISTS hand_logs ("
    "  log_id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  room_number INTEGER NOT NULL,"
    "  hand INTEGER NOT NULL,"
    "  played_at INTEGER NOT NULL,"
    "  log TEXT NOT NULL"
    ");"
    "CREATE INDEX IF NOT EXISTS hand_logs_by_room ON hand_logs (room_number, hand);",
    // 4 -> 5: the game records (finished rooms, their players and hands).
    RecordStore::kMigration,
    // 5 -> 6: the web service stand-in's users by login hint, and their access and refresh tokens.
    "CREATE TABLE IF NOT EXISTS wechat_users ("
    "  hint TEXT PRIMARY KEY,"
    "  openid TEXT NOT NULL UNIQUE,"
    "  unionid TEXT NOT NULL UNIQUE,"
    "  nickname TEXT NOT NULL,"
    "  sex INTEGER NOT NULL DEFAULT 0,"
    "  province TEXT NOT NULL DEFAULT '',"
    "  city TEXT NOT NULL DEFAULT '',"
    "  country TEXT NOT NULL DEFAULT '',"
    "  picture TEXT NOT NULL DEFAULT ''"
    ");"
    "CREATE TABLE IF NOT EXISTS wechat_tokens ("
    "  refresh_token TEXT PRIMARY KEY,"
    "  access_token TEXT NOT NULL UNIQUE,"
    "  openid TEXT NOT NULL REFERENCES wechat_users (openid) ON DELETE CASCADE,"
    "  scope TEXT NOT NULL,"
    "  access_expires_at INTEGER NOT NULL,"
    "  refresh_expires_at INTEGER NOT NULL"
    ");",
    // 6 -> 7: a room's counters of its hands (its totals are the scores), so that a room ended after a
    // restart shows the right figures; the column is added in code (addRoomCounters), only when missing.
    "SELECT 1;",
};
constexpr int kMigrationCount = static_cast<int>(sizeof kMigrations / sizeof kMigrations[0]);
// Ties the array to the header's version number: migrate() indexes kMigrations with every step
// below kSchemaVersion, so a version raised without a new entry would read past the end, and an
// entry added without raising the version would never run.
static_assert(kMigrationCount == AccountStore::kSchemaVersion);

// readAccount() picks these columns by position, from user_id at 0 to is_bot at 15. A new column
// goes at the end together with a new index there; one inserted in the middle would shift every
// later field into the wrong member.
constexpr const char* kAccountColumns =
    "user_id, game_id, account, nickname, password_hash, face_id, gender, score, insure, head_url, ip_text, "
    "channel, phone, under_write, spreader, is_bot";

// Creates the file with mode 0600 when missing and narrows the mode of an existing one; the database
// holds password hashes and addresses.
bool prepareFile(const std::string& path, std::string& error) {
    // The 0600 counts only when this call creates the file, so the mode of a file that already
    // exists is looked at separately below. O_NOFOLLOW makes the open fail when the last part of
    // the path is a symbolic link.
    const int descriptor = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (descriptor < 0) {
        error = "cannot open database file " + path + ": " + std::strerror(errno);
        return false;
    }
    struct stat status {};
    // Both the check and the chmod go through the descriptor rather than the path, so they concern
    // the very file that was opened even if the name is pointed elsewhere in between.
    bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
    // 077 selects the group and other permission bits: 0644 & 077 is 044, so such a file is
    // narrowed to 0600, while 0600 & 077 is 0 and the mode is left as it is.
    if (ok && (status.st_mode & 077) != 0) ok = ::fchmod(descriptor, 0600) == 0;
    ::close(descriptor);
    if (!ok) error = "database path " + path + " is not a private regular file";
    return ok;
}

// The write-ahead log and its index hold the same rows as the main file (password hashes among them); ones
// left by an earlier run with looser modes are narrowed like it. SQLite gives new ones the main file's mode.
bool narrowCompanionFiles(const std::string& path, std::string& error) {
    // SQLite names these by appending to the whole file name, so devserver.db is accompanied by
    // devserver.db-wal and devserver.db-shm.
    for (const char* suffix : {"-wal", "-shm"}) {
        const std::string companion = path + suffix;
        // Without O_CREAT a missing companion is not created here. ENOENT is the normal case after
        // a clean shutdown or on a first run and just moves on to the next suffix; any other
        // failure to open stops the store from opening.
        const int descriptor = ::open(companion.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
        if (descriptor < 0) {
            if (errno == ENOENT) continue;
            error = "cannot open " + companion + ": " + std::strerror(errno);
            return false;
        }
        struct stat status {};
        bool ok = ::fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode);
        if (ok && (status.st_mode & 077) != 0) ok = ::fchmod(descriptor, 0600) == 0;
        ::close(descriptor);
        if (!ok) {
            error = "database companion " + companion + " is not a private regular file";
            return false;
        }
    }
    return true;
}

// Creates each missing level from the top down. For "/a/b" the search starts at index 1, past the
// leading slash, and finds 2, so "/a" is made; the next search finds nothing, substr then yields
// the whole "/a/b", and the loop ends after making it. On false, errno still holds mkdir's reason,
// which open() puts in its message.
bool makeDirectories(const std::string& directory) {
    if (directory.empty()) return true;
    std::string partial;
    size_t position = 0;
    while (position != std::string::npos) {
        position = directory.find('/', position + 1);
        partial = directory.substr(0, position);
        if (partial.empty()) continue;
        // A level that already exists is accepted with whatever mode it has; 0700 applies to the
        // ones made here.
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

}  // namespace

AccountStore::~AccountStore() {
    close();
}

// XDG_DATA_HOME is taken only as an absolute path; a relative or empty one falls through to HOME,
// so HOME=/home/u gives /home/u/.local/share/mahjong-devserver/devserver.db. With neither variable
// usable the path is relative to the working directory. Nothing is created here; open() makes the
// directories.
std::string AccountStore::defaultPath() {
    std::string base;
    if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/')
        base = data;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0')
        base = std::string(home) + "/.local/share";
    else
        base = ".";
    return base + "/mahjong-devserver/devserver.db";
}

bool AccountStore::open(const std::string& path, std::string& error) {
    close();
    // SQLite treats this name as a database held in memory, so there is no file to protect;
    // running prepareFile() on it would leave a real file called ":memory:" on disk.
    const bool inMemory = path == ":memory:";
    if (!inMemory) {
        const size_t slash = path.rfind('/');
        if (slash != std::string::npos && !makeDirectories(path.substr(0, slash))) {
            error = "cannot create the directory of " + path + ": " + std::strerror(errno);
            return false;
        }
        // Done before sqlite3_open_v2 so that SQLite finds an existing 0600 file instead of
        // creating one with its own default mode.
        if (!prepareFile(path, error) || !narrowCompanionFiles(path, error)) return false;
    }
    const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOFOLLOW;
    if (sqlite3_open_v2(path.c_str(), &m_database, flags, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a connection even when opening fails. The message has to be
        // read from it before close() releases it, as lastError() has nothing to ask afterwards.
        error = "cannot open database " + path + ": " + lastError();
        close();
        return false;
    }
    // Results of sqlite3_step now carry the detailed code in the higher bits, so a comparison with
    // a primary code such as SQLITE_CONSTRAINT needs the mask that create() applies. SQLITE_ROW
    // and SQLITE_DONE compare as before.
    sqlite3_extended_result_codes(m_database, 1);
    // A statement that meets another connection's lock is retried for up to 2000 milliseconds
    // before it fails as busy.
    sqlite3_busy_timeout(m_database, 2000);
    // WAL with NORMAL sync keeps a logon's write cheap while a crash loses at most the last transactions.
    if (!execute("PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL;",
                 error) ||
        !migrate(error) || !prepareAll(error)) {
        error = "database " + path + ": " + error;
        close();
        return false;
    }
    return true;
}

// Statements go first: sqlite3_close_v2 keeps a connection alive as long as one of its statements
// is not finalized. Clearing the pointer makes a second close() harmless and is what the other
// methods test to see whether the store is open.
void AccountStore::close() {
    finalizeAll();
    if (m_database != nullptr) {
        sqlite3_close_v2(m_database);
        m_database = nullptr;
    }
}

// The stored commit message comes first because commit() runs a ROLLBACK after the failure, and
// that replaces the text sqlite3_errmsg would return. It stays in force until the next begin()
// clears it.
std::string AccountStore::lastError() const {
    if (!m_commitError.empty()) return m_commitError;
    return m_database != nullptr ? sqlite3_errmsg(m_database) : "no database";
}

// IMMEDIATE takes the write lock at once, so a competing writer shows up here, before anything has
// been changed, and not halfway through the work. SQLite does not nest transactions: calling this
// while one is open fails. The local error text is dropped; callers ask lastError().
bool AccountStore::begin() {
    m_commitError.clear();
    std::string error;
    return execute("BEGIN IMMEDIATE;", error);
}

// Returns false with the transaction already given up, so callers have nothing left to roll back.
// The reason is then available from lastError().
bool AccountStore::commit() {
    std::string error;
    if (execute("COMMIT;", error)) return true;
    // A failed commit leaves the transaction open: every later write of the process would run inside it,
    // be acknowledged and never be committed. Whatever it held is given up now.
    m_commitError = "commit failed: " + error;
    rollBack();
    return false;
}

void AccountStore::rollBack() {
    // SQLite may have rolled the transaction back already (a full disk during a statement).
    if (sqlite3_get_autocommit(m_database) != 0) return;
    std::string ignored;
    execute("ROLLBACK;", ignored);
}

// Runs all statements of the string in turn and stops at the first that fails; those before it
// stay in effect unless the caller opened a transaction. With no callback, result rows are
// discarded, which is why "SELECT 1;" can serve as a migration that does nothing.
bool AccountStore::execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(m_database, sql, nullptr, nullptr, &message) == SQLITE_OK) return true;
    // SQLite may fail without allocating a message, for instance when memory runs out, so the
    // connection's own text is the fallback. Freeing a null message does nothing.
    error = message != nullptr ? message : lastError();
    sqlite3_free(message);
    return false;
}

// Reads the number SQLite keeps in the database header, which is 0 for a new database; that is why
// the first migration starts at 0. A closed store or a failed read gives -1, which migrate()
// treats as an error and not as an empty database.
int AccountStore::schemaVersion() {
    if (m_database == nullptr) return -1;
    sqlite3_stmt* statement = nullptr;
    int version = -1;
    if (sqlite3_prepare_v2(m_database, "PRAGMA user_version", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        version = sqlite3_column_int(statement, 0);
    // Also reached when the prepare failed; finalizing a null statement does nothing.
    sqlite3_finalize(statement);
    return version;
}

// Brings the schema up one version at a time, each in its own transaction. A new database runs
// steps 0 to 6 and ends at 7; one found at 5 runs only steps 5 and 6. If step 4 fails, the
// database stays at version 4 with the earlier steps kept, and the next open resumes there.
bool AccountStore::migrate(std::string& error) {
    const int version = schemaVersion();
    if (version < 0) {
        error = "cannot read the schema version: " + lastError();
        return false;
    }
    // Migrations only lead upwards, so a database written by a later schema is refused before
    // anything in it is changed.
    if (version > kSchemaVersion) {
        error = "schema version " + std::to_string(version) + " is newer than this program's " +
                std::to_string(kSchemaVersion);
        return false;
    }
    for (int step = version; step < kSchemaVersion; ++step) {
        // user_version cannot be bound as a parameter; it is our own constant, never input.
        const std::string bump = "PRAGMA user_version = " + std::to_string(step + 1) + ";";
        if (!begin()) {
            error = "cannot start a migration: " + lastError();
            return false;
        }
        // The schema change, any conversion in code and the new version number share one
        // transaction. If the number were written separately, a crash in between would make the
        // next start repeat a step such as CREATE TABLE accounts, which fails when the table
        // exists.
        bool ok = execute(kMigrations[step], error);
        // The numbers compared here are the versions being reached, not array indexes: 3 belongs
        // to kMigrations[2]. Both entries hold a placeholder SELECT, so that each version keeps
        // its slot in the array while the work is done by the function.
        if (ok && step + 1 == 3) ok = convertNicknames(error);
        if (ok && step + 1 == 7) ok = addRoomCounters(error);
        // The version is bumped only if everything before succeeded, and error holds the text of
        // whichever part failed.
        if (!ok || !execute(bump.c_str(), error)) {
            rollBack();
            error = "migration to schema " + std::to_string(step + 1) + " failed: " + error;
            return false;
        }
        // No rollBack() here, since commit() has already done it.
        if (!commit()) {
            error = "migration to schema " + std::to_string(step + 1) + ": " + lastError();
            return false;
        }
    }
    return true;
}

// SQLite's ADD COLUMN has no IF NOT EXISTS form and fails on a duplicate name, so the table's
// columns are looked up first. Rooms already stored receive an empty blob, which loadRooms() reads
// as having no counters.
bool AccountStore::addRoomCounters(std::string& error) {
    sqlite3_stmt* statement = nullptr;
    bool present = false;
    if (sqlite3_prepare_v2(m_database, "SELECT 1 FROM pragma_table_info('rooms') WHERE name = 'counters'", -1,
                           &statement, nullptr) != SQLITE_OK) {
        error = lastError();
        return false;
    }
    const int step = sqlite3_step(statement);
    present = step == SQLITE_ROW;
    sqlite3_finalize(statement);
    // Anything but a row or a normal end is a failed lookup. It must not pass for a missing
    // column, or the ALTER would be tried on a guess.
    if (step != SQLITE_ROW && step != SQLITE_DONE) {
        error = lastError();
        return false;
    }
    return present || execute("ALTER TABLE rooms ADD COLUMN counters BLOB NOT NULL DEFAULT x'';", error);
}

// Walks all accounts with one statement and rewrites changed names with another, inside the
// transaction migrate() opened. The update touches neither user_id nor any indexed column, so rows
// keep their place while the scan is still running. A failure on any row fails the whole step, and
// migrate() rolls back the names already rewritten.
bool AccountStore::convertNicknames(std::string& error) {
    sqlite3_stmt* select = nullptr;
    sqlite3_stmt* update = nullptr;
    bool ok = sqlite3_prepare_v2(m_database, "SELECT user_id, nickname FROM accounts", -1, &select,
                                 nullptr) == SQLITE_OK &&
              sqlite3_prepare_v2(m_database, "UPDATE accounts SET nickname = ?2 WHERE user_id = ?1", -1,
                                 &update, nullptr) == SQLITE_OK;
    int step = SQLITE_DONE;
    while (ok && (step = sqlite3_step(select)) == SQLITE_ROW) {
        const std::string stored = columnBytes(select, 1);
        const std::string utf8 = legacyNicknameToUtf8(stored);
        // Names that the conversion leaves byte for byte the same need no write.
        if (utf8 == stored) continue;
        sqlite3_bind_int64(update, 1, sqlite3_column_int64(select, 0));
        bindBytes(update, 2, utf8);
        ok = sqlite3_step(update) == SQLITE_DONE;
        // A statement that has been stepped must be reset before it accepts new bindings for the
        // next row.
        sqlite3_reset(update);
    }
    // The loop also ends on a read error or a failed update, so success needs both flags: no
    // update failed, and the scan reached its real end.
    ok = ok && step == SQLITE_DONE;
    // The message is taken before the finalize calls, while the connection still reports this
    // failure.
    if (!ok) error = "cannot convert the nicknames: " + lastError();
    sqlite3_finalize(select);
    sqlite3_finalize(update);
    return ok;
}

// Compiles every statement once for the life of the connection. A new one needs an entry here and
// its member in finalizeAll() as well. When one fails, those already compiled stay in their
// members until open() calls close().
bool AccountStore::prepareAll(std::string& error) {
    const std::string columns = kAccountColumns;
    const std::string findByAccount = "SELECT " + columns + " FROM accounts WHERE account = ?1";
    const std::string findByUserId = "SELECT " + columns + " FROM accounts WHERE user_id = ?1";
    // The SQL carries rules of its own. m_chargeCards tests the balance in the same UPDATE that
    // lowers it, so no other write can come between. m_saveRoom does not list created_at, so a
    // replaced room takes that default anew. m_putNotice relies on notice_key being the primary
    // key for its ON CONFLICT clause.
    const struct {
        sqlite3_stmt** statement;
        std::string sql;
    } statements[] = {
        {&m_findByAccount, findByAccount},
        {&m_findByUserId, findByUserId},
        {&m_insertAccount,
         "INSERT INTO accounts (account, nickname, password_hash, game_id, face_id, gender, score, insure, "
         "head_url, ip_text, channel, phone, under_write, is_bot) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, "
         "?9, ?10, "
         "?11, ?12, ?13, ?14)"},
        {&m_gameIdTaken, "SELECT 1 FROM accounts WHERE game_id = ?1"},
        {&m_recordLogon,
         "UPDATE accounts SET ip_text = ?2, last_logon_at = strftime('%s','now') WHERE user_id = ?1"},
        {&m_updateProfile,
         "UPDATE accounts SET gender = ?2, nickname = ?3, under_write = ?4, phone = ?5, head_url = ?6, "
         "channel = ?7 WHERE user_id = ?1"},
        {&m_setSpreader, "UPDATE accounts SET spreader = ?2 WHERE user_id = ?1"},
        {&m_putNotice,
         "INSERT INTO notices (notice_key, text) VALUES (?1, ?2) "
         "ON CONFLICT (notice_key) DO UPDATE SET text = excluded.text"},
        {&m_findNotice, "SELECT text FROM notices WHERE notice_key = ?1"},
        {&m_chargeCards,
         "UPDATE accounts SET insure = insure - ?2 WHERE user_id = ?1 AND insure >= ?2 RETURNING insure"},
        {&m_addCards, "UPDATE accounts SET insure = insure + ?2 WHERE user_id = ?1 RETURNING insure"},
        {&m_saveRoom,
         "INSERT OR REPLACE INTO rooms (room_number, server_id, table_id, creator_id, game_type, "
         "count_index, "
         "rule_mask, total_hands, hands_played, started, bots, scores, counters) VALUES (?1, ?2, ?3, ?4, ?5, "
         "?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)"},
        {&m_deleteSeats, "DELETE FROM room_seats WHERE room_number = ?1"},
        {&m_insertSeat, "INSERT INTO room_seats (room_number, chair, user_id) VALUES (?1, ?2, ?3)"},
        {&m_deleteRoom, "DELETE FROM rooms WHERE room_number = ?1"},
        {&m_loadRooms,
         "SELECT room_number, server_id, table_id, creator_id, game_type, count_index, rule_mask, "
         "total_hands, "
         "hands_played, started, bots, scores, counters FROM rooms WHERE server_id = ?1 ORDER BY "
         "room_number"},
        {&m_loadSeats, "SELECT chair, user_id FROM room_seats WHERE room_number = ?1 ORDER BY chair"},
        {&m_roomExists, "SELECT 1 FROM rooms WHERE room_number = ?1"},
        {&m_addScore, "UPDATE accounts SET score = score + ?2 WHERE user_id = ?1"},
        {&m_insertHandLog,
         "INSERT INTO hand_logs (room_number, hand, played_at, log) VALUES (?1, ?2, ?3, ?4)"},
        {&m_loadHandLogs, "SELECT log FROM hand_logs WHERE room_number = ?1 ORDER BY hand, log_id"},
    };
    for (const auto& entry : statements) {
        // The persistent flag tells SQLite that the statement will be kept and reused for a long
        // time, which affects where it takes the memory from.
        if (sqlite3_prepare_v3(m_database, entry.sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, entry.statement,
                               nullptr) != SQLITE_OK) {
            error = "cannot prepare a statement: " + lastError();
            return false;
        }
    }
    return true;
}

// The list has to name every member that prepareAll() fills; one left out would keep the
// connection alive past close(). Null members are accepted, so this also works after a
// prepareAll() that stopped halfway or on a second close(), and nulling each one prevents
// finalizing it twice.
void AccountStore::finalizeAll() {
    for (sqlite3_stmt** statement :
         {&m_findByAccount, &m_findByUserId, &m_insertAccount, &m_gameIdTaken, &m_recordLogon,
          &m_updateProfile, &m_setSpreader,  &m_putNotice,     &m_findNotice,  &m_chargeCards,
          &m_addCards,      &m_saveRoom,     &m_deleteSeats,   &m_insertSeat,  &m_deleteRoom,
          &m_loadRooms,     &m_loadSeats,    &m_roomExists,    &m_addScore,    &m_insertHandLog,
          &m_loadHandLogs}) {
        sqlite3_finalize(*statement);
        *statement = nullptr;
    }
}

// Steps a lookup whose parameter the caller has bound. One step is enough, because both lookups
// search a unique column and can match at most one row. The indexes follow kAccountColumns.
AccountStore::Result AccountStore::readAccount(sqlite3_stmt* statement, Account& out) {
    const int step = sqlite3_step(statement);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    // Filled locally and moved out at the end, so out keeps its former content on NotFound and
    // Failed.
    Account account;
    account.userId = static_cast<uint32_t>(sqlite3_column_int64(statement, 0));
    account.gameId = static_cast<uint32_t>(sqlite3_column_int64(statement, 1));
    account.account = columnBytes(statement, 2);
    account.nickname = columnBytes(statement, 3);
    account.passwordHash = columnBytes(statement, 4);
    account.faceId = static_cast<uint16_t>(sqlite3_column_int(statement, 5));
    account.gender = static_cast<uint8_t>(sqlite3_column_int(statement, 6));
    account.score = sqlite3_column_int64(statement, 7);
    account.insure = sqlite3_column_int64(statement, 8);
    account.headUrl = columnBytes(statement, 9);
    account.ipText = columnBytes(statement, 10);
    account.channel = columnBytes(statement, 11);
    account.phone = columnBytes(statement, 12);
    account.underWrite = columnBytes(statement, 13);
    account.spreader = columnBytes(statement, 14);
    account.bot = sqlite3_column_int(statement, 15) != 0;
    out = std::move(account);
    return Result::Ok;
}

// The unique constraint on account means at most one match. A failed bind is reported as Failed,
// since running the query anyway could look like a missing account and lead create() to insert.
AccountStore::Result AccountStore::findByAccount(std::string_view account, Account& out) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_findByAccount);
    if (bindBytes(m_findByAccount, 1, account) != SQLITE_OK) return Result::Failed;
    return readAccount(m_findByAccount, out);
}

AccountStore::Result AccountStore::findByUserId(uint32_t userId, Account& out) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_findByUserId);
    if (sqlite3_bind_int64(m_findByUserId, 1, userId) != SQLITE_OK) return Result::Failed;
    return readAccount(m_findByUserId, out);
}

// On Ok the caller's account receives its new userId and gameId; on Exists or Failed it is left
// unchanged. The name is looked up first, so an ordinary duplicate is answered without drawing an
// id.
AccountStore::Result AccountStore::create(Account& account) {
    if (m_database == nullptr) return Result::Failed;
    Account existing;
    const Result lookup = findByAccount(account.account, existing);
    if (lookup == Result::Ok) return Result::Exists;
    if (lookup != Result::NotFound) return Result::Failed;
    // Random six-digit game ids; a taken one is drawn again. With a million ids and few accounts a retry
    // is rare; the bound only guards against a nearly full id space.
    for (int attempt = 0; attempt < 64; ++attempt) {
        // randombytes_uniform yields 0 to 899999, so the id lies between 100000 and 999999 and has
        // six digits without a leading zero.
        const uint32_t gameId = 100000 + randombytes_uniform(900000);
        {
            StatementUse use(m_gameIdTaken);
            sqlite3_bind_int64(m_gameIdTaken, 1, gameId);
            const int step = sqlite3_step(m_gameIdTaken);
            // A taken id uses up one of the 64 attempts, and the insert is not tried.
            if (step == SQLITE_ROW) continue;
            if (step != SQLITE_DONE) return Result::Failed;
        }
        StatementUse use(m_insertAccount);
        bindBytes(m_insertAccount, 1, account.account);
        bindBytes(m_insertAccount, 2, account.nickname);
        // password_hash is a TEXT column and is bound as text. SQLITE_TRANSIENT makes SQLite take
        // its own copy of the string.
        sqlite3_bind_text(m_insertAccount, 3, account.passwordHash.c_str(),
                          static_cast<int>(account.passwordHash.size()), SQLITE_TRANSIENT);
        sqlite3_bind_int64(m_insertAccount, 4, gameId);
        sqlite3_bind_int(m_insertAccount, 5, account.faceId);
        sqlite3_bind_int(m_insertAccount, 6, account.gender);
        sqlite3_bind_int64(m_insertAccount, 7, account.score);
        sqlite3_bind_int64(m_insertAccount, 8, account.insure);
        bindBytes(m_insertAccount, 9, account.headUrl);
        bindBytes(m_insertAccount, 10, account.ipText);
        bindBytes(m_insertAccount, 11, account.channel);
        bindBytes(m_insertAccount, 12, account.phone);
        bindBytes(m_insertAccount, 13, account.underWrite);
        sqlite3_bind_int(m_insertAccount, 14, account.bot ? 1 : 0);
        const int step = sqlite3_step(m_insertAccount);
        if (step == SQLITE_DONE) {
            // user_id is an INTEGER PRIMARY KEY and therefore the rowid itself. It has to be read
            // before another insert on this connection replaces the value.
            account.userId = static_cast<uint32_t>(sqlite3_last_insert_rowid(m_database));
            account.gameId = gameId;
            return Result::Ok;
        }
        // Extended result codes are on, so the low byte is compared: a unique violation is 2067,
        // and 2067 & 0xFF is 19, SQLITE_CONSTRAINT. Any other error ends the attempts at once.
        if ((step & 0xFF) != SQLITE_CONSTRAINT) return Result::Failed;
        // Another connection may have inserted after the checks above, and the constraint code
        // does not say which column clashed. If the account name is now found, that was the clash;
        // otherwise a new game id is drawn.
        if (findByAccount(account.account, existing) == Result::Ok) return Result::Exists;
    }
    return Result::Failed;
}

namespace {

// Runs an UPDATE already bound; NotFound when it touched no row.
AccountStore::Result finishUpdate(sqlite3* database, sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) return AccountStore::Result::Failed;
    // SQLite counts the rows that matched the WHERE clause even if the new values equal the old,
    // so saving an unchanged profile still returns Ok. The count has to be read before the next
    // write on the connection.
    return sqlite3_changes(database) > 0 ? AccountStore::Result::Ok : AccountStore::Result::NotFound;
}

}  // namespace

// The time comes from SQLite's clock in Unix seconds, not from the caller; the address of the
// previous logon is overwritten.
AccountStore::Result AccountStore::recordLogon(uint32_t userId, std::string_view ipText) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_recordLogon);
    sqlite3_bind_int64(m_recordLogon, 1, userId);
    bindBytes(m_recordLogon, 2, ipText);
    return finishUpdate(m_database, m_recordLogon);
}

// Writes all six profile fields, so the caller must pass a fully loaded account: a field left
// empty is stored as empty. Score, cards and spreader are not part of the statement, so an older
// copy of the account cannot overwrite them.
AccountStore::Result AccountStore::updateProfile(const Account& account) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_updateProfile);
    sqlite3_bind_int64(m_updateProfile, 1, account.userId);
    sqlite3_bind_int(m_updateProfile, 2, account.gender);
    bindBytes(m_updateProfile, 3, account.nickname);
    bindBytes(m_updateProfile, 4, account.underWrite);
    bindBytes(m_updateProfile, 5, account.phone);
    bindBytes(m_updateProfile, 6, account.headUrl);
    bindBytes(m_updateProfile, 7, account.channel);
    return finishUpdate(m_database, m_updateProfile);
}

AccountStore::Result AccountStore::setSpreader(uint32_t userId, std::string_view spreader) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_setSpreader);
    sqlite3_bind_int64(m_setSpreader, 1, userId);
    bindBytes(m_setSpreader, 2, spreader);
    return finishUpdate(m_database, m_setSpreader);
}

// The change is added inside the UPDATE, not computed from a value read earlier, so no other write
// is lost. It may be negative: a score of 100 with a change of -130 becomes -30.
AccountStore::Result AccountStore::addScore(uint32_t userId, int64_t change) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_addScore);
    sqlite3_bind_int64(m_addScore, 1, userId);
    sqlite3_bind_int64(m_addScore, 2, change);
    return finishUpdate(m_database, m_addScore);
}

// Always adds a row. The table has no unique key over room and hand, so storing the same hand
// twice keeps both logs.
AccountStore::Result AccountStore::saveHandLog(uint32_t roomNumber, uint32_t hand, int64_t playedAt,
                                               std::string_view log) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_insertHandLog);
    sqlite3_bind_int64(m_insertHandLog, 1, roomNumber);
    sqlite3_bind_int64(m_insertHandLog, 2, hand);
    sqlite3_bind_int64(m_insertHandLog, 3, playedAt);
    sqlite3_bind_text(m_insertHandLog, 4, log.data(), static_cast<int>(log.size()), SQLITE_TRANSIENT);
    return sqlite3_step(m_insertHandLog) == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// Rows come back by hand number, and log_id puts rows with the same hand in the order they were
// stored. A room without logs gives Ok and an empty vector; after Failed the vector may hold the
// rows read up to the error.
AccountStore::Result AccountStore::loadHandLogs(uint32_t roomNumber, std::vector<std::string>& logs) {
    logs.clear();
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_loadHandLogs);
    sqlite3_bind_int64(m_loadHandLogs, 1, roomNumber);
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(m_loadHandLogs)) == SQLITE_ROW) {
        // The text is fetched before its length is asked for, because sqlite3_column_bytes then
        // reports the size of this UTF-8 form. Passing the length keeps a log whole even if it
        // contains a zero byte.
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_loadHandLogs, 0));
        logs.emplace_back(text != nullptr ? text : "",
                          static_cast<size_t>(sqlite3_column_bytes(m_loadHandLogs, 0)));
    }
    return step == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// Takes the cards and reports the new balance in one statement: with 5 cards and a cost of 2,
// remaining is 3; with 1 card no row matches and the balance stays. NotFound therefore means
// either an unknown user or too few cards. A negative cost is refused because subtracting it would
// add cards.
AccountStore::Result AccountStore::chargeRoomCards(uint32_t userId, int64_t cost, int64_t& remaining) {
    if (m_database == nullptr || cost < 0) return Result::Failed;
    StatementUse use(m_chargeCards);
    sqlite3_bind_int64(m_chargeCards, 1, userId);
    sqlite3_bind_int64(m_chargeCards, 2, cost);
    const int step = sqlite3_step(m_chargeCards);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    // Set before the statement has finished, so the value counts only when the result is Ok.
    remaining = sqlite3_column_int64(m_chargeCards, 0);
    // RETURNING hands the row out before the change is complete; the statement must run to its end.
    return sqlite3_step(m_chargeCards) == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// Unlike chargeRoomCards() the update has no condition on the balance, so NotFound here means just
// that the user does not exist.
AccountStore::Result AccountStore::addRoomCards(uint32_t userId, int64_t count, int64_t& balance) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_addCards);
    sqlite3_bind_int64(m_addCards, 1, userId);
    sqlite3_bind_int64(m_addCards, 2, count);
    const int step = sqlite3_step(m_addCards);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    balance = sqlite3_column_int64(m_addCards, 0);
    // The second step runs the RETURNING statement to its end, as in chargeRoomCards().
    return sqlite3_step(m_addCards) == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// An account already stored under this name is returned as it is; nickname and ipText are used
// only for a new one. A failed lookup is passed on as well, so a database error never leads to an
// insert.
AccountStore::Result AccountStore::findOrCreateBot(std::string_view account, std::string_view nickname,
                                                   std::string_view ipText, Account& out) {
    const Result found = findByAccount(account, out);
    if (found != Result::NotFound) return found;
    Account bot;
    bot.account = std::string(account);
    bot.nickname = std::string(nickname);
    // Not a crypto_pwhash string: verification of any password against it fails.
    bot.passwordHash = "!bot";
    bot.ipText = std::string(ipText);
    bot.bot = true;
    // create() fills in userId and gameId, so the bot moved to out is complete. If another
    // connection stored the name in the meantime, the caller gets Exists and out stays empty of
    // it.
    const Result created = create(bot);
    if (created != Result::Ok) return created;
    out = std::move(bot);
    return Result::Ok;
}

// Stores the room row and then its whole seat list in several statements, so the caller must have
// a transaction open and roll it back on false; saveRoom() and createRoom() do. Otherwise a
// failure halfway could leave a room without its seats.
bool AccountStore::writeRoom(const StoredRoom& room) {
    bool ok = true;
    {
        StatementUse use(m_saveRoom);
        // Scores are stored as four 32-bit values, lowest byte first, so the blob does not depend
        // on the machine's byte order. 300 is 0x12C and becomes 2C 01 00 00; -2 becomes FE FF FF
        // FF.
        unsigned char scores[4 * sizeof(int32_t)];
        for (size_t i = 0; i < room.scores.size(); ++i) {
            const auto value = static_cast<uint32_t>(room.scores[i]);
            for (size_t b = 0; b < 4; ++b) scores[i * 4 + b] = static_cast<unsigned char>(value >> (8 * b));
        }
        // REPLACE removes any row that clashes, by room number or by the pair of server and table.
        // Saving a room at a table still held by another stored room therefore deletes that other
        // room, and the cascade takes its seats.
        sqlite3_bind_int64(m_saveRoom, 1, room.roomNumber);
        sqlite3_bind_int(m_saveRoom, 2, room.serverId);
        sqlite3_bind_int(m_saveRoom, 3, room.tableId);
        // With foreign keys on, a creator who is not in accounts makes the insert fail.
        sqlite3_bind_int64(m_saveRoom, 4, room.creatorId);
        sqlite3_bind_int(m_saveRoom, 5, room.gameType);
        sqlite3_bind_int(m_saveRoom, 6, room.countIndex);
        sqlite3_bind_int64(m_saveRoom, 7, room.ruleMask);
        sqlite3_bind_int64(m_saveRoom, 8, room.totalHands);
        sqlite3_bind_int64(m_saveRoom, 9, room.handsPlayed);
        sqlite3_bind_int(m_saveRoom, 10, room.started ? 1 : 0);
        sqlite3_bind_int(m_saveRoom, 11, room.bots ? 1 : 0);
        sqlite3_bind_blob(m_saveRoom, 12, scores, sizeof scores, SQLITE_TRANSIENT);
        // Four groups of eight single bytes, so counters[2][3] lands at byte 2 * 8 + 3 = 19. The
        // full 32 bytes are the one length loadRooms() accepts as counters.
        unsigned char counters[4 * 8];
        for (size_t c = 0; c < room.counters.size(); ++c)
            for (size_t k = 0; k < 8; ++k) counters[c * 8 + k] = room.counters[c][k];
        sqlite3_bind_blob(m_saveRoom, 13, counters, sizeof counters, SQLITE_TRANSIENT);
        ok = sqlite3_step(m_saveRoom) == SQLITE_DONE;
    }
    if (ok) {
        // The stored seats are replaced, not merged: a player who left disappears, and a chair
        // still in use does not collide with its old row on the key of room number and chair.
        StatementUse use(m_deleteSeats);
        sqlite3_bind_int64(m_deleteSeats, 1, room.roomNumber);
        ok = sqlite3_step(m_deleteSeats) == SQLITE_DONE;
    }
    for (const StoredRoom::Seat& seat : room.seats) {
        if (!ok) break;
        StatementUse use(m_insertSeat);
        sqlite3_bind_int64(m_insertSeat, 1, room.roomNumber);
        sqlite3_bind_int(m_insertSeat, 2, seat.chair);
        sqlite3_bind_int64(m_insertSeat, 3, seat.userId);
        ok = sqlite3_step(m_insertSeat) == SQLITE_DONE;
    }
    return ok;
}

// If begin() fails, no transaction is open and there is nothing to undo; a failed commit() has
// cleaned up by itself.
AccountStore::Result AccountStore::saveRoom(const StoredRoom& room) {
    if (m_database == nullptr || !begin()) return Result::Failed;
    if (!writeRoom(room)) {
        rollBack();
        return Result::Failed;
    }
    return commit() ? Result::Ok : Result::Failed;
}

// Charging the creator and storing the room share a transaction, so a room that cannot be written
// costs nothing. NotFound comes from the charge: unknown creator or too few cards. remaining may
// already be set when a later step fails, so it is valid only with Ok.
AccountStore::Result AccountStore::createRoom(const StoredRoom& room, int64_t cost, int64_t& remaining) {
    // begin() is evaluated last, so a closed store or a negative cost returns without leaving a
    // transaction open.
    if (m_database == nullptr || cost < 0 || !begin()) return Result::Failed;
    const Result charged = chargeRoomCards(room.creatorId, cost, remaining);
    if (charged != Result::Ok) {
        rollBack();
        return charged;
    }
    if (!writeRoom(room)) {
        rollBack();
        return Result::Failed;
    }
    return commit() ? Result::Ok : Result::Failed;
}

// The seats go with the room through ON DELETE CASCADE, which SQLite applies only because open()
// switches foreign keys on. Hand logs do not refer to the rooms table and stay.
AccountStore::Result AccountStore::deleteRoom(uint32_t roomNumber) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_deleteRoom);
    sqlite3_bind_int64(m_deleteRoom, 1, roomNumber);
    if (sqlite3_step(m_deleteRoom) != SQLITE_DONE) return Result::Failed;
    // Rows removed by the cascade are not counted, so this reflects the room row alone.
    return sqlite3_changes(m_database) > 0 ? Result::Ok : Result::NotFound;
}

// Reads the rooms of one server in a first pass and their seats in a second, once the room query
// is done. An error in either pass gives Failed, and the vector may then hold rooms that are
// incomplete, so callers must not use it.
AccountStore::Result AccountStore::loadRooms(uint16_t serverId, std::vector<StoredRoom>& rooms) {
    if (m_database == nullptr) return Result::Failed;
    rooms.clear();
    {
        StatementUse use(m_loadRooms);
        sqlite3_bind_int(m_loadRooms, 1, serverId);
        int step;
        while ((step = sqlite3_step(m_loadRooms)) == SQLITE_ROW) {
            StoredRoom room;
            room.roomNumber = static_cast<uint32_t>(sqlite3_column_int64(m_loadRooms, 0));
            room.serverId = static_cast<uint16_t>(sqlite3_column_int(m_loadRooms, 1));
            room.tableId = static_cast<uint16_t>(sqlite3_column_int(m_loadRooms, 2));
            room.creatorId = static_cast<uint32_t>(sqlite3_column_int64(m_loadRooms, 3));
            room.gameType = static_cast<uint8_t>(sqlite3_column_int(m_loadRooms, 4));
            room.countIndex = static_cast<uint8_t>(sqlite3_column_int(m_loadRooms, 5));
            room.ruleMask = static_cast<uint32_t>(sqlite3_column_int64(m_loadRooms, 6));
            room.totalHands = static_cast<uint32_t>(sqlite3_column_int64(m_loadRooms, 7));
            room.handsPlayed = static_cast<uint32_t>(sqlite3_column_int64(m_loadRooms, 8));
            room.started = sqlite3_column_int(m_loadRooms, 9) != 0;
            room.bots = sqlite3_column_int(m_loadRooms, 10) != 0;
            const std::string scores = columnBytes(m_loadRooms, 11);
            // A short blob fills as many whole scores as it has: 10 bytes give two, since a third
            // would need 12. The remaining ones keep the initial value of StoredRoom.
            for (size_t i = 0; i < room.scores.size() && (i + 1) * 4 <= scores.size(); ++i) {
                uint32_t value = 0;
                // Reverses the byte order of writeRoom(). Each char is made unsigned before
                // widening; where char is signed, FE would otherwise widen to FFFFFFFE and spoil
                // the higher bytes.
                for (size_t b = 0; b < 4; ++b)
                    value |= static_cast<uint32_t>(static_cast<unsigned char>(scores[i * 4 + b])) << (8 * b);
                room.scores[i] = static_cast<int32_t>(value);
            }
            // A room stored before the counters were kept (an empty blob) has none.
            const std::string counters = columnBytes(m_loadRooms, 12);
            // Counters are taken whole or not at all. A blob of any other length but zero is
            // logged and dropped, and the room itself is still loaded.
            if (counters.size() == 4 * 8) {
                for (size_t c = 0; c < room.counters.size(); ++c)
                    for (size_t k = 0; k < 8; ++k)
                        room.counters[c][k] = static_cast<uint8_t>(counters[c * 8 + k]);
            } else if (!counters.empty()) {
                engine::Log::writef(engine::LogLevel::Warn, "room %u: counters of %zu bytes ignored",
                                    room.roomNumber, counters.size());
            }
            rooms.push_back(std::move(room));
        }
        if (step != SQLITE_DONE) return Result::Failed;
    }
    // Seats are added to the rooms in place, in chair order. A room without seat rows keeps an
    // empty list, which is not an error.
    for (StoredRoom& room : rooms) {
        StatementUse use(m_loadSeats);
        sqlite3_bind_int64(m_loadSeats, 1, room.roomNumber);
        int step;
        while ((step = sqlite3_step(m_loadSeats)) == SQLITE_ROW) {
            StoredRoom::Seat seat;
            seat.chair = static_cast<uint16_t>(sqlite3_column_int(m_loadSeats, 0));
            seat.userId = static_cast<uint32_t>(sqlite3_column_int64(m_loadSeats, 1));
            room.seats.push_back(seat);
        }
        if (step != SQLITE_DONE) return Result::Failed;
    }
    return Result::Ok;
}

// Room numbers are the primary key across all servers, so Ok means that the number is in use on
// some server, not necessarily the caller's.
AccountStore::Result AccountStore::roomExists(uint32_t roomNumber) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_roomExists);
    sqlite3_bind_int64(m_roomExists, 1, roomNumber);
    const int step = sqlite3_step(m_roomExists);
    if (step == SQLITE_ROW) return Result::Ok;
    return step == SQLITE_DONE ? Result::NotFound : Result::Failed;
}

// Inserts the notice or, when the key exists, replaces its text, so one call covers both cases and
// a key never has two texts.
AccountStore::Result AccountStore::putNotice(std::string_view key, std::string_view text) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_putNotice);
    bindBytes(m_putNotice, 1, key);
    bindBytes(m_putNotice, 2, text);
    return sqlite3_step(m_putNotice) == SQLITE_DONE ? Result::Ok : Result::Failed;
}

// text is changed only on Ok. A notice stored with empty text is still Ok, which keeps it apart
// from a key that was never stored.
AccountStore::Result AccountStore::findNotice(std::string_view key, std::string& text) {
    if (m_database == nullptr) return Result::Failed;
    StatementUse use(m_findNotice);
    bindBytes(m_findNotice, 1, key);
    const int step = sqlite3_step(m_findNotice);
    if (step == SQLITE_DONE) return Result::NotFound;
    if (step != SQLITE_ROW) return Result::Failed;
    text = columnBytes(m_findNotice, 0);
    return Result::Ok;
}

}  // namespace devserver
