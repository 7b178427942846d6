// The SQLite account store (real files in a temporary directory) and the password hashes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <set>
#include <vector>

#include "DevServerTestSupport.h"
#include "devserver/AccountStore.h"
#include "devserver/PasswordHasher.h"
#include "devserver/RoomCardsCommand.h"

namespace devserver {
namespace {

using testing::TemporaryDirectory;

// Runs the account store against real SQLite files or an in-memory database, and checks the
// password hashes apart from it. The durability tests write through one AccountStore, let it go
// out of scope and read back through a second one, so that what they see comes from the file and
// not from memory. Some tests reach past the store with plain SQLite calls to build old files or
// to force failures. Accounts made here start with an insure of 10, the room-card balance from
// which the later sums are counted.
Account newAccount(const std::string& name) {
    Account account;
    account.account = name;
    account.nickname = "nick";
    account.passwordHash = "$argon2id$placeholder";
    account.insure = 10;
    return account;
}

// The path lies in directories that don't exist yet, so open has to create them as well as the
// file. The mode is masked with 0777 because st_mode also carries the file type.
TEST(AccountStore, CreatesAPrivateFileAtTheCurrentSchema) {
    TemporaryDirectory directory;
    const std::string path = directory.file("nested/dir/accounts.db");
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, error)) << error;
    EXPECT_EQ(store.schemaVersion(), AccountStore::kSchemaVersion);
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// An empty file is a valid empty database to SQLite, so open goes on to create the schema in it.
// The mode is set explicitly to 0644 first, so the umask of the test run has no influence.
TEST(AccountStore, NarrowsTheModeOfAnExistingFile) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    testing::writeFile(path, "");
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, error)) << error;
    struct stat status {};
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
}

// A file from a later release may hold data this code would misread, so open must refuse it and
// not treat it as a file to migrate. SQLite keeps user_version in the database header, where the
// store finds the schema number.
TEST(AccountStore, RefusesASchemaNewerThanItKnows) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(database, "PRAGMA user_version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    // Closed before the store opens the file, so the refusal can't come from a lock held by this
    // connection.
    sqlite3_close(database);
    AccountStore store;
    std::string error;
    EXPECT_FALSE(store.open(path, error));
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

TEST(AccountStore, KeepsAccountsAcrossReopening) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    std::string error;
    // create fills in userId and gameId on the object passed to it, so the calls after it can use
    // created.userId and the comparisons below have something to compare with.
    Account created = newAccount("WeiXinabc");
    created.headUrl = "http://example.invalid/head.png";
    {
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        ASSERT_EQ(store.create(created), AccountStore::Result::Ok);
        ASSERT_EQ(store.recordLogon(created.userId, "127.0.0.9"), AccountStore::Result::Ok);
        ASSERT_EQ(store.putNotice("news", "text"), AccountStore::Result::Ok);
    }
    // The first store has been destroyed by now, so these results come from the file. The logon's
    // address must have been written to the same account row, while a key that was not stored
    // gives NotFound and not an empty text.
    AccountStore store;
    ASSERT_TRUE(store.open(path, error)) << error;
    Account found;
    ASSERT_EQ(store.findByAccount("WeiXinabc", found), AccountStore::Result::Ok);
    EXPECT_EQ(found.userId, created.userId);
    EXPECT_EQ(found.gameId, created.gameId);
    EXPECT_EQ(found.headUrl, created.headUrl);
    EXPECT_EQ(found.ipText, "127.0.0.9");
    EXPECT_EQ(found.insure, 10);
    std::string text;
    EXPECT_EQ(store.findNotice("news", text), AccountStore::Result::Ok);
    EXPECT_EQ(text, "text");
    EXPECT_EQ(store.findNotice("other", text), AccountStore::Result::NotFound);
}

// The old file is built by hand because the store itself writes just the current schema. It has
// neither a bot mark on accounts nor a table for rooms, and the migration has to supply both
// without losing the row.
TEST(AccountStore, MigratesAVersionOneFileKeepingItsAccounts) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    sqlite3* database = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &database), SQLITE_OK);
    // The version-1 schema as that release wrote it, with one account.
    const char* versionOne =
        "CREATE TABLE accounts (user_id INTEGER PRIMARY KEY AUTOINCREMENT, account BLOB NOT NULL UNIQUE,"
        " nickname BLOB NOT NULL DEFAULT x'', password_hash TEXT NOT NULL, game_id INTEGER NOT NULL UNIQUE,"
        " face_id INTEGER NOT NULL DEFAULT 0, gender INTEGER NOT NULL DEFAULT 0, score INTEGER NOT NULL "
        "DEFAULT 0,"
        " insure INTEGER NOT NULL DEFAULT 0, head_url BLOB NOT NULL DEFAULT x'', ip_text BLOB NOT NULL "
        "DEFAULT x'',"
        " channel BLOB NOT NULL DEFAULT x'', phone BLOB NOT NULL DEFAULT x'', under_write BLOB NOT NULL "
        "DEFAULT x'',"
        " spreader BLOB NOT NULL DEFAULT x'', created_at INTEGER NOT NULL DEFAULT 0,"
        " last_logon_at INTEGER NOT NULL DEFAULT 0);"
        "CREATE TABLE notices (notice_key BLOB PRIMARY KEY, text BLOB NOT NULL);"
        "INSERT INTO accounts (account, password_hash, game_id, insure) VALUES (x'6f6c64', 'h', 123456, 7);"
        "PRAGMA user_version = 1;";
    ASSERT_EQ(sqlite3_exec(database, versionOne, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(database);

    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(path, error)) << error;
    EXPECT_EQ(store.schemaVersion(), AccountStore::kSchemaVersion);
    Account found;
    // The account name was inserted as a blob, and the lookup by the text "old" must still match
    // it, since names are compared as bytes.
    ASSERT_EQ(store.findByAccount("old", found), AccountStore::Result::Ok);
    EXPECT_EQ(found.insure, 7);
    // The old row has no such column, so the migration must give it a default that leaves existing
    // accounts as people and not bots.
    EXPECT_FALSE(found.bot);
    // NotFound, as opposed to Failed, shows that the query ran and so that the migration created
    // the rooms table.
    EXPECT_EQ(store.roomExists(110001), AccountStore::Result::NotFound);
}

// Version 2 kept nicknames as they were received: UTF-8 from the client of that time (cut by bytes), GB18030
// from others. Version 3 keeps UTF-8.
TEST(AccountStore, MigratesTheNicknamesOfAVersionTwoFileToUtf8) {
    // Each row gives the bytes an old file might hold and the UTF-8 expected after migration. The
    // cut row keeps five of six bytes, so one character survives. The last row is valid in neither
    // encoding and becomes an empty name; one unreadable name must not make the whole file fail to
    // open.
    const struct {
        const char* account;
        std::string stored;
        std::string migrated;
    } rows[] = {
        {"utf8", "玩家", "玩家"},
        {"cut", std::string("玩家").substr(0, 5), "玩"},
        {"gb18030", "\xCD\xE6\xBC\xD2", "玩家"},
        {"ascii", "player", "player"},
        {"neither", "\xFF\x80", ""},
    };
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    std::string error;
    {
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        for (const auto& row : rows) {
            Account account = newAccount(row.account);
            ASSERT_EQ(store.create(account), AccountStore::Result::Ok);
            sqlite3_stmt* statement = nullptr;
            // The nickname is written past the store, with its exact length and as a blob, so the
            // column holds precisely the row's bytes whatever create does with a name.
            ASSERT_EQ(
                sqlite3_prepare_v2(store.database(), "UPDATE accounts SET nickname = ?2 WHERE user_id = ?1",
                                   -1, &statement, nullptr),
                SQLITE_OK);
            sqlite3_bind_int64(statement, 1, account.userId);
            sqlite3_bind_blob(statement, 2, row.stored.data(), static_cast<int>(row.stored.size()),
                              SQLITE_TRANSIENT);
            EXPECT_EQ(sqlite3_step(statement), SQLITE_DONE);
            sqlite3_finalize(statement);
        }
        // Sets the version back so that the next open runs the step from 2 to 3. The tables are
        // already those of the current schema; just the version number and the nicknames are old.
        ASSERT_EQ(sqlite3_exec(store.database(), "PRAGMA user_version = 2;", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    AccountStore store;
    ASSERT_TRUE(store.open(path, error)) << error;
    EXPECT_EQ(store.schemaVersion(), AccountStore::kSchemaVersion);
    for (const auto& row : rows) {
        Account found;
        ASSERT_EQ(store.findByAccount(row.account, found), AccountStore::Result::Ok);
        EXPECT_EQ(found.nickname, row.migrated) << row.account;
    }
}

// Follows one room and one balance through a restart. The balance goes from 10 to 6 by a charge of
// 4, and the charge of 7 that follows must leave it at 6 after reopening.
TEST(AccountStore, RoomsKeepTheirSeatsAndCardsAreChargedOnlyWhenHeld) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    std::string error;
    Account owner = newAccount("WeiXinowner");
    StoredRoom room;
    {
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        ASSERT_EQ(store.create(owner), AccountStore::Result::Ok);
        int64_t left = 0;
        ASSERT_EQ(store.chargeRoomCards(owner.userId, 4, left), AccountStore::Result::Ok);
        EXPECT_EQ(left, 6);
        // NotFound here means that no account with enough cards was found. The charge is refused
        // as a whole and doesn't take the balance below zero or take a part of the price.
        EXPECT_EQ(store.chargeRoomCards(owner.userId, 7, left), AccountStore::Result::NotFound) << "6 < 7";
        Account bot;
        ASSERT_EQ(store.findOrCreateBot("bot-1-1", "b", "10.1.0.2", bot), AccountStore::Result::Ok);
        EXPECT_TRUE(bot.bot);
        room.roomNumber = 114321;
        room.serverId = 1;
        room.tableId = 3;
        room.creatorId = owner.userId;
        room.countIndex = 1;
        room.ruleMask = 0x5;
        room.totalHands = 16;
        // Scores may be negative, and the counters include zeros and 255, so a wrong sign, a
        // dropped entry or a shifted position would show in the comparison after loading.
        room.scores = {1, -2, 3, -4};
        room.counters[0] = {1, 2, 3, 4, 5, 0, 0, 0};
        room.counters[3] = {0, 0, 255, 0, 0, 0, 0, 9};
        // Chairs 0 and 2 are taken with a gap between them. A seat keeps its chair number and
        // isn't renumbered by its place in the list, as the check on seats[1] shows. Both users
        // must exist as accounts, since a seat refers to one by foreign key.
        room.seats = {{0, owner.userId}, {2, bot.userId}};
        ASSERT_EQ(store.saveRoom(room), AccountStore::Result::Ok);
        EXPECT_EQ(store.roomExists(114321), AccountStore::Result::Ok);
    }
    AccountStore store;
    ASSERT_TRUE(store.open(path, error)) << error;
    Account found;
    ASSERT_EQ(store.findByUserId(owner.userId, found), AccountStore::Result::Ok);
    EXPECT_EQ(found.insure, 6);
    std::vector<StoredRoom> rooms;
    ASSERT_EQ(store.loadRooms(1, rooms), AccountStore::Result::Ok);
    ASSERT_EQ(rooms.size(), 1u);
    EXPECT_EQ(rooms[0].tableId, 3);
    EXPECT_EQ(rooms[0].ruleMask, 0x5u);
    EXPECT_EQ(rooms[0].scores, room.scores);
    EXPECT_EQ(rooms[0].counters, room.counters);
    ASSERT_EQ(rooms[0].seats.size(), 2u);
    EXPECT_EQ(rooms[0].seats[1].chair, 2);
    // rooms still holds the room of server 1, so the empty result also shows that loadRooms
    // replaces the contents of the vector and doesn't append to them.
    ASSERT_EQ(store.loadRooms(2, rooms), AccountStore::Result::Ok);
    EXPECT_TRUE(rooms.empty());
    // The room has two stored seats at this point, so deleting it must cope with the rows that
    // depend on it.
    EXPECT_EQ(store.deleteRoom(114321), AccountStore::Result::Ok);
    EXPECT_EQ(store.roomExists(114321), AccountStore::Result::NotFound);
}

TEST(AccountStore, RoomCardsAreAddedOnlyToAnExistingAccount) {
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(":memory:", error)) << error;
    Account owner = newAccount("WeiXingrant");
    ASSERT_EQ(store.create(owner), AccountStore::Result::Ok);
    int64_t balance = 0;
    ASSERT_EQ(store.addRoomCards(owner.userId, 25, balance), AccountStore::Result::Ok);
    EXPECT_EQ(balance, 35);
    // With one account in the database the next id is unused. The grant must report this, since an
    // SQL update that matches no row is not an error by itself.
    EXPECT_EQ(store.addRoomCards(owner.userId + 1, 25, balance), AccountStore::Result::NotFound);
    Account found;
    ASSERT_EQ(store.findByUserId(owner.userId, found), AccountStore::Result::Ok);
    // Read back from the database, because balance alone would just show what the call reported:
    // 10 + 25 = 35.
    EXPECT_EQ(found.insure, 35);
}

// The operator's grant from the command line, into a database file, as the program runs it.
TEST(AddRoomCardsCommand, AddsToTheNamedAccountAndRefusesOthers) {
    TemporaryDirectory directory;
    const std::string path = directory.file("cards.db");
    std::string error;
    uint32_t userId = 0;
    {
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        Account owner = newAccount("WeiXincardsop");
        ASSERT_EQ(store.create(owner), AccountStore::Result::Ok);
        userId = owner.userId;
        Account bot;
        ASSERT_EQ(store.findOrCreateBot("bot-1-1", "b", "10.1.0.2", bot), AccountStore::Result::Ok);
    }
    // Goes through the real parser, so option order and spelling are covered along with the grant.
    // Output and errors go to temporary files to keep the test's own output readable, and just the
    // exit status is compared.
    const auto run = [&](std::vector<std::string> arguments) {
        const CommandLine command = parseCommandLine(arguments);
        EXPECT_EQ(command.action, CommandLine::Action::Run) << command.error;
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const int status = runAddRoomCards(command, out, err);
        std::fclose(out);
        std::fclose(err);
        return status;
    };
    EXPECT_EQ(run({"--db", path, "--add-room-cards", "WeiXincardsop", "40"}), 0);
    // The largest grant the parser takes, with the options in another order and the joined form of
    // --db.
    EXPECT_EQ(run({"--add-room-cards", "WeiXincardsop", "1000000", "--db=" + path}), 0);
    EXPECT_EQ(run({"--db", path, "--add-room-cards", "WeiXinnobody", "5"}), 1);
    EXPECT_EQ(run({"--db", path, "--add-room-cards", "bot-1-1", "5"}), 1) << "bots hold no cards";
    AccountStore store;
    ASSERT_TRUE(store.open(path, error)) << error;
    Account found;
    ASSERT_EQ(store.findByUserId(userId, found), AccountStore::Result::Ok);
    // The two refused grants must have changed nothing, so the sum is the starting 10 plus 40 plus
    // 1000000, that is 1000050.
    EXPECT_EQ(found.insure, 10 + 40 + 1000000);
}

// Fault injections on a store's own connection: a commit refused by a deferred foreign key (the room's seat
// names no account), and a full disk (the file may not grow by a page).
struct StorageFault {
    // Shown by SCOPED_TRACE, so a failed check tells which injection was active.
    const char* name;
    // Sets up the failure on the store's connection and may also change the room that is about to
    // be saved. It has to run after the owner's account is created, or it could hit that write
    // instead.
    std::function<void(AccountStore&, StoredRoom&)> inject;
    // SQL that ends the failure on the same connection, so that later writes through the same
    // store can succeed.
    const char* lift;
};

std::vector<StorageFault> storageFaults() {
    return {
        {"commit refused",
         [](AccountStore& store, StoredRoom& room) {
             // Foreign keys are now checked at COMMIT and not at each insert, so the seat for user
             // 999999 is accepted and the commit is what fails. SQLite then leaves the transaction
             // open, and the store must roll back by itself. SQLite also drops this setting at the
             // end of each transaction, so no other transaction may come between the injection and
             // the save.
             ASSERT_EQ(
                 sqlite3_exec(store.database(), "PRAGMA defer_foreign_keys = ON;", nullptr, nullptr, nullptr),
                 SQLITE_OK);
             room.seats.push_back({1, 999999});
         },
         "PRAGMA defer_foreign_keys = OFF;"},
        {"disk full",
         [](AccountStore& store, StoredRoom& room) {
             sqlite3_stmt* statement = nullptr;
             ASSERT_EQ(sqlite3_prepare_v2(store.database(), "PRAGMA page_count", -1, &statement, nullptr),
                       SQLITE_OK);
             ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
             // Setting the maximum to the present number of pages stops the file from growing.
             // Writes that fit into free space still succeed, so the room gets 3996 further seats
             // (chairs 4 to 3999) to make it need new pages. The number has to be read before the
             // statement is finalized, as the column value is gone after that.
             const std::string limit =
                 "PRAGMA max_page_count = " + std::to_string(sqlite3_column_int(statement, 0));
             sqlite3_finalize(statement);
             ASSERT_EQ(sqlite3_exec(store.database(), limit.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
             // Far more seats than the free space of the file holds.
             for (uint16_t chair = 4; chair < 4000; ++chair) room.seats.push_back({chair, room.creatorId});
         },
         "PRAGMA max_page_count = 1073741823;"},
    };
}

// A minimal valid room whose single seat belongs to its creator, so it can be saved unless a test
// adds a failure. The number 115555 lies in the range of server 1, which starts at 110000.
StoredRoom roomOf(uint32_t creatorId) {
    StoredRoom room;
    room.roomNumber = 115555;
    room.serverId = 1;
    room.tableId = 2;
    room.creatorId = creatorId;
    room.totalHands = 8;
    room.seats = {{0, creatorId}};
    return room;
}

// A transaction left open would go unnoticed at first: later writes would seem to succeed inside
// it and then vanish when the connection closes. The test therefore saves a room that must fail,
// creates ten accounts through the same store, and looks for them after reopening.
TEST(AccountStore, AFailedRoomSaveLeavesNoTransactionOpenAndLaterWritesAreDurable) {
    for (const StorageFault& fault : storageFaults()) {
        SCOPED_TRACE(fault.name);
        TemporaryDirectory directory;
        const std::string path = directory.file("accounts.db");
        std::string error;
        {
            AccountStore store;
            ASSERT_TRUE(store.open(path, error)) << error;
            Account owner = newAccount("WeiXinowner");
            ASSERT_EQ(store.create(owner), AccountStore::Result::Ok);
            StoredRoom room = roomOf(owner.userId);
            fault.inject(store, room);
            EXPECT_EQ(store.saveRoom(room), AccountStore::Result::Failed);
            // SQLite returns nonzero when no explicit transaction is open, so zero here would mean
            // that BEGIN was never matched by a COMMIT or ROLLBACK.
            EXPECT_NE(sqlite3_get_autocommit(store.database()), 0)
                << "the failed transaction was rolled back";
            // Needed before the accounts are created, since the page limit would otherwise still
            // refuse writes that need new space.
            ASSERT_EQ(sqlite3_exec(store.database(), fault.lift, nullptr, nullptr, nullptr), SQLITE_OK);
            for (int i = 0; i < 10; ++i) {
                Account later = newAccount("WeiXinlater" + std::to_string(i));
                ASSERT_EQ(store.create(later), AccountStore::Result::Ok);
            }
        }
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        for (int i = 0; i < 10; ++i) {
            Account found;
            EXPECT_EQ(store.findByAccount("WeiXinlater" + std::to_string(i), found), AccountStore::Result::Ok)
                << i;
        }
        // No part of the failed save may remain, although other writes on the same connection were
        // committed after it.
        EXPECT_EQ(store.roomExists(115555), AccountStore::Result::NotFound);
    }
}

// Taking the cards and storing the room must be one transaction. If they were separate, a failure
// between them would cost the owner cards for a room that doesn't exist, or give a room for
// nothing. Each case ends in one of two states: 7 cards and a room, or 10 cards and no room.
TEST(AccountStore, ARoomIsChargedAndStoredTogetherOrNotAtAll) {
    struct Case {
        const char* name;
        int64_t cost;
        // Empty for the cases that need no injected failure.
        std::function<void(AccountStore&, StoredRoom&)> inject;
        AccountStore::Result result;
    };
    // RAISE(ABORT) undoes the insert alone and leaves the transaction open, so a charge made
    // before it stands until the store rolls back. The trigger is temporary: it belongs to this
    // connection and is gone when the database is reopened for the checks.
    const auto refuseRooms = [](AccountStore& store, StoredRoom&) {
        ASSERT_EQ(sqlite3_exec(store.database(),
                               "CREATE TEMP TRIGGER refuse_rooms BEFORE INSERT ON rooms "
                               "BEGIN SELECT RAISE(ABORT, 'injected'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    };
    // The prices are chosen around the starting balance of 10: 3 leaves 7, and 11 is one more than
    // the owner holds. Lack of cards is reported as NotFound, and a failed write as Failed, so a
    // caller can tell them apart.
    std::vector<Case> cases = {
        {"stored and charged", 3, nullptr, AccountStore::Result::Ok},
        {"cards short", 11, nullptr, AccountStore::Result::NotFound},
        {"room write refused", 3, refuseRooms, AccountStore::Result::Failed},
    };
    for (const StorageFault& fault : storageFaults())
        cases.push_back({fault.name, 3, fault.inject, AccountStore::Result::Failed});
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        TemporaryDirectory directory;
        const std::string path = directory.file("accounts.db");
        std::string error;
        Account owner = newAccount("WeiXinowner");
        {
            AccountStore store;
            ASSERT_TRUE(store.open(path, error)) << error;
            ASSERT_EQ(store.create(owner), AccountStore::Result::Ok);
            StoredRoom room = roomOf(owner.userId);
            if (test.inject) test.inject(store, room);
            // Starts at a value no balance has, so the 7 expected on success must have been
            // written by createRoom.
            int64_t remaining = -1;
            EXPECT_EQ(store.createRoom(room, test.cost, remaining), test.result);
            if (test.result == AccountStore::Result::Ok) {
                EXPECT_EQ(remaining, 7);
            }
            // Checked for the refusals too: the path for too few cards must also leave no
            // transaction open behind it.
            EXPECT_NE(sqlite3_get_autocommit(store.database()), 0);
        }
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
        Account found;
        ASSERT_EQ(store.findByUserId(owner.userId, found), AccountStore::Result::Ok);
        const bool stored = test.result == AccountStore::Result::Ok;
        EXPECT_EQ(found.insure, stored ? 7 : 10);
        EXPECT_EQ(store.roomExists(115555),
                  stored ? AccountStore::Result::Ok : AccountStore::Result::NotFound);
    }
}

// In write-ahead mode recent rows live in a -wal file beside the database, with an index in -shm.
// A private database file is of little use if these two can be read by others, so open has to
// narrow their modes as well.
TEST(AccountStore, NarrowsTheModesOfTheLogAndIndexFilesOfAnEarlierRun) {
    TemporaryDirectory directory;
    const std::string path = directory.file("accounts.db");
    std::string error;
    {
        AccountStore store;
        ASSERT_TRUE(store.open(path, error)) << error;
    }
    // An earlier run that is still open (or was killed) keeps its log with rows in it, and both files have
    // the loose modes of an older release.
    sqlite3* earlier = nullptr;
    // A plain connection uses the log too, because the first open left write-ahead mode recorded
    // in the file. It stays open until the end of the test: closing the last connection would move
    // the rows into the database and delete both side files.
    ASSERT_EQ(sqlite3_open(path.c_str(), &earlier), SQLITE_OK);
    // Turning off the automatic checkpoint keeps the inserted notice in the log and out of the
    // main file.
    ASSERT_EQ(
        sqlite3_exec(
            earlier,
            "PRAGMA wal_autocheckpoint = 0; INSERT INTO notices (notice_key, text) VALUES (x'6b', x'76');",
            nullptr, nullptr, nullptr),
        SQLITE_OK);
    for (const char* suffix : {"-wal", "-shm"})
        ASSERT_EQ(::chmod((path + suffix).c_str(), 0644), 0) << suffix;

    AccountStore store;
    ASSERT_TRUE(store.open(path, error)) << error;
    for (const char* suffix : {"-wal", "-shm"}) {
        struct stat status {};
        ASSERT_EQ(::stat((path + suffix).c_str(), &status), 0) << suffix;
        EXPECT_EQ(status.st_mode & 0777, 0600u) << suffix;
    }
    std::string text;
    // The notice is still just in the log, so finding it shows that open kept the log's contents
    // when it changed the mode.
    EXPECT_EQ(store.findNotice("k", text), AccountStore::Result::Ok);
    store.close();
    sqlite3_close(earlier);
}

TEST(AccountStore, AccountNamesAreUniqueAndTakenVerbatim) {
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(":memory:", error)) << error;
    // Quotes and SQL keywords are data, never statement text.
    const std::string hostile = "x'); DROP TABLE accounts; --";
    Account first = newAccount(hostile);
    ASSERT_EQ(store.create(first), AccountStore::Result::Ok);
    Account second = newAccount(hostile);
    // A taken name has a result of its own, Exists, so a caller can tell it from a failed write.
    EXPECT_EQ(store.create(second), AccountStore::Result::Exists);
    Account found;
    ASSERT_EQ(store.findByAccount(hostile, found), AccountStore::Result::Ok);
    EXPECT_EQ(found.account, hostile);
    // Differs from the stored name in the case of its first letter alone, so the lookup must be
    // exact.
    EXPECT_EQ(store.findByAccount("X'); DROP TABLE accounts; --", found), AccountStore::Result::NotFound);
}

// The game id is a second number beside the user id, and create picks it. The set drops
// duplicates, so a size of 500 after 500 creations proves that no two were equal; the bounds keep
// every id at six digits.
TEST(AccountStore, GameIdsAreSixDigitsAndUnique) {
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(":memory:", error)) << error;
    std::set<uint32_t> ids;
    for (int i = 0; i < 500; ++i) {
        Account account = newAccount("user" + std::to_string(i));
        ASSERT_EQ(store.create(account), AccountStore::Result::Ok);
        EXPECT_GE(account.gameId, 100000u);
        EXPECT_LE(account.gameId, 999999u);
        ids.insert(account.gameId);
    }
    EXPECT_EQ(ids.size(), 500u);
}

TEST(AccountStore, UpdatesTouchOnlyExistingAccounts) {
    AccountStore store;
    std::string error;
    ASSERT_TRUE(store.open(":memory:", error)) << error;
    Account account = newAccount("someone");
    ASSERT_EQ(store.create(account), AccountStore::Result::Ok);
    account.phone = "13800000000";
    account.gender = 2;
    EXPECT_EQ(store.updateProfile(account), AccountStore::Result::Ok);
    // A copy of valid data with an id that no account has, so the id is the sole reason for the
    // refusals. SQLite counts an update of zero rows as a success, and the store has to turn that
    // into NotFound.
    Account missing = account;
    missing.userId = account.userId + 100;
    EXPECT_EQ(store.updateProfile(missing), AccountStore::Result::NotFound);
    EXPECT_EQ(store.recordLogon(missing.userId, "x"), AccountStore::Result::NotFound);
    Account found;
    ASSERT_EQ(store.findByUserId(account.userId, found), AccountStore::Result::Ok);
    EXPECT_EQ(found.phone, "13800000000");
    EXPECT_EQ(found.gender, 2);
}

// Equal passwords must give different hashes, and yet verify has to accept the right one, so the
// salt must be contained in the hash text. initialise comes before the first hash and its result
// is checked, since the rest of the test depends on it.
TEST(PasswordHasher, VerifiesOnlyTheHashedPassword) {
    ASSERT_TRUE(PasswordHasher::initialise());
    const PasswordHasher hasher(PasswordStrength::Minimum);
    std::string first;
    std::string second;
    ASSERT_TRUE(hasher.hash("0123456789abcdef0123456789abcdef", first));
    ASSERT_TRUE(hasher.hash("0123456789abcdef0123456789abcdef", second));
    EXPECT_NE(first, second) << "each hash has its own salt";
    EXPECT_EQ(first.find("0123456789abcdef"), std::string::npos) << "the password is not in the hash";
    EXPECT_TRUE(hasher.verify(first, "0123456789abcdef0123456789abcdef"));
    // Differs from the right password in the last character alone, so a comparison that stopped
    // early would be caught.
    EXPECT_FALSE(hasher.verify(first, "0123456789abcdef0123456789abcdee"));
    EXPECT_FALSE(hasher.verify(first, ""));
    // Stored text that isn't a hash counts as a mismatch. The empty string, plain words and an
    // overlong run of 500 characters must each return false and not crash or match.
    EXPECT_FALSE(hasher.verify("", "x"));
    EXPECT_FALSE(hasher.verify("not a hash", "x"));
    EXPECT_FALSE(hasher.verify(std::string(500, '$'), "x"));
}

// The starting value differs from both names parsed first, so each success has to write its
// result. A refused name leaves the output as it was, which here is still Interactive from the
// call before; a caller that ignores the result keeps its old strength.
TEST(PasswordHasher, StrengthNames) {
    PasswordStrength strength = PasswordStrength::Moderate;
    EXPECT_TRUE(parsePasswordStrength("minimum", strength));
    EXPECT_EQ(strength, PasswordStrength::Minimum);
    EXPECT_TRUE(parsePasswordStrength("interactive", strength));
    EXPECT_EQ(strength, PasswordStrength::Interactive);
    EXPECT_FALSE(parsePasswordStrength("none", strength));
    EXPECT_EQ(strength, PasswordStrength::Interactive);
}

}  // namespace
}  // namespace devserver
