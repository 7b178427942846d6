// The devserver's storage: one SQLite file with accounts, public notices and the game servers' private
// rooms (the game records, in the same file, have a store of their own: RecordStore; version 3 keeps
// nicknames as UTF-8). The schema is versioned (PRAGMA user_version) and migrated when the file is opened;
// every statement is prepared once with bound parameters, never built from input. Single-threaded: one
// store belongs to the one event loop.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

// One account. The nickname is kept as UTF-8 (decoded from the GB18030 the client sends); the other texts
// as the client sent them (GB18030 bytes). passwordHash is a crypto_pwhash string, never the password.
struct Account {
    uint32_t userId = 0;
    uint32_t gameId = 0;  // six digits, random, unique
    std::string account;
    std::string nickname;
    std::string passwordHash;
    uint16_t faceId = 0;
    uint8_t gender = 0;
    int64_t score = 0;
    int64_t insure = 0;  // the room cards
    std::string headUrl;
    std::string ipText;  // address of the account's last connection
    std::string channel;
    std::string phone;
    std::string underWrite;
    std::string spreader;
    bool bot = false;  // filled seats for a game server; never logs on (its hash verifies nothing)
};

// A private room as a game server keeps it across restarts: its rules, progress and seats.
struct StoredRoom {
    struct Seat {
        uint16_t chair = 0;
        uint32_t userId = 0;
    };
    uint32_t roomNumber = 0;
    uint16_t serverId = 0;
    uint16_t tableId = 0;
    uint32_t creatorId = 0;
    uint8_t gameType = 0;
    uint8_t countIndex = 0;
    uint32_t ruleMask = 0;
    uint32_t totalHands = 0;
    uint32_t handsPlayed = 0;
    bool started = false;
    bool bots = false;  // empty seats are filled by bots
    std::array<int32_t, 4> scores{};
    // Per chair, over the room's hands: the eight counters of the room's end.
    std::array<std::array<uint8_t, 8>, 4> counters{};
    std::vector<Seat> seats;
};

class AccountStore {
public:
    enum class Result { Ok, NotFound, Exists, Failed };

    // The schema this build writes; a file of a newer version is refused.
    static constexpr int kSchemaVersion = 7;

    AccountStore() = default;
    ~AccountStore();
    AccountStore(const AccountStore&) = delete;
    AccountStore& operator=(const AccountStore&) = delete;

    // Opens (creating with mode 0600 when missing) and migrates the database; ":memory:" opens a private
    // in-memory one. False with a reason in error.
    bool open(const std::string& path, std::string& error);
    void close();
    bool isOpen() const { return m_database != nullptr; }
    // user_version of the open file.
    int schemaVersion();

    Result findByAccount(std::string_view account, Account& out);
    Result findByUserId(uint32_t userId, Account& out);
    // Inserts the account (account name unique) and assigns its user id and a fresh random game id.
    Result create(Account& account);
    // Records a logon: the peer's address text.
    Result recordLogon(uint32_t userId, std::string_view ipText);
    // Writes the modifiable fields: gender, nickname, under-write, phone, head URL, channel.
    Result updateProfile(const Account& account);
    Result setSpreader(uint32_t userId, std::string_view spreader);
    // Adds a hand's score change to the account's score.
    Result addScore(uint32_t userId, int64_t change);
    // Keeps the log of a finished hand of a room (hand counted from 1).
    Result saveHandLog(uint32_t roomNumber, uint32_t hand, int64_t playedAt, std::string_view log);
    // The logs of a room's hands in hand order (tests and tools).
    Result loadHandLogs(uint32_t roomNumber, std::vector<std::string>& logs);

    // Takes cost room cards (insure) from the account when it holds at least that many: Ok with the
    // remaining count, NotFound when the account is short (nothing changes).
    Result chargeRoomCards(uint32_t userId, int64_t cost, int64_t& remaining);
    // Gives count room cards to the account (an operator's grant, a dissolved room's refund): Ok with the
    // new count, NotFound without such an account.
    Result addRoomCards(uint32_t userId, int64_t count, int64_t& balance);
    // The bot account of that name, created (unverifiable hash, the given IP text) when missing.
    Result findOrCreateBot(std::string_view account, std::string_view nickname, std::string_view ipText,
                           Account& out);

    // A new private room with its seats, and the charge of cost room cards to its creator, in one
    // transaction: Ok with the remaining count, NotFound when the creator is short, Failed when either
    // write or the commit fails (then nothing is charged and no room is stored).
    Result createRoom(const StoredRoom& room, int64_t cost, int64_t& remaining);
    // Private rooms: insert or replace a room with its seats; remove one; all rooms of a server.
    Result saveRoom(const StoredRoom& room);
    Result deleteRoom(uint32_t roomNumber);
    Result loadRooms(uint16_t serverId, std::vector<StoredRoom>& rooms);
    // Ok when a room (of any server) has this number, NotFound when it is free.
    Result roomExists(uint32_t roomNumber);

    // Public notices by key (GB18030 key and text).
    Result putNotice(std::string_view key, std::string_view text);
    Result findNotice(std::string_view key, std::string& text);

    // Default database path: $XDG_DATA_HOME/mahjong-devserver/devserver.db (or ~/.local/share/...).
    static std::string defaultPath();

    // The last SQLite error text, for log lines (never contains bound values); after a failed commit, the
    // commit's reason until the next transaction starts.
    std::string lastError() const;

    // The open database, for the stores that share its file (the game records) and for tests that inject
    // storage faults (PRAGMA max_page_count, temporary triggers); null when closed.
    sqlite3* database() { return m_database; }

private:
    // Transactions: a failed commit, and any failure inside, rolls the whole transaction back, so that no
    // later write runs inside a transaction that will never be committed.
    bool begin();
    bool commit();
    void rollBack();
    bool writeRoom(const StoredRoom& room);
    bool migrate(std::string& error);
    // Migration 2 -> 3: the nicknames of earlier releases, kept as received, become UTF-8.
    bool convertNicknames(std::string& error);
    // Migration 6 -> 7: the rooms' counters column, unless an earlier run added it.
    bool addRoomCounters(std::string& error);
    bool prepareAll(std::string& error);
    bool execute(const char* sql, std::string& error);
    void finalizeAll();
    Result readAccount(sqlite3_stmt* statement, Account& out);

    sqlite3* m_database = nullptr;
    std::string m_commitError;
    sqlite3_stmt* m_findByAccount = nullptr;
    sqlite3_stmt* m_findByUserId = nullptr;
    sqlite3_stmt* m_insertAccount = nullptr;
    sqlite3_stmt* m_gameIdTaken = nullptr;
    sqlite3_stmt* m_recordLogon = nullptr;
    sqlite3_stmt* m_updateProfile = nullptr;
    sqlite3_stmt* m_setSpreader = nullptr;
    sqlite3_stmt* m_putNotice = nullptr;
    sqlite3_stmt* m_findNotice = nullptr;
    sqlite3_stmt* m_chargeCards = nullptr;
    sqlite3_stmt* m_addCards = nullptr;
    sqlite3_stmt* m_saveRoom = nullptr;
    sqlite3_stmt* m_deleteSeats = nullptr;
    sqlite3_stmt* m_insertSeat = nullptr;
    sqlite3_stmt* m_deleteRoom = nullptr;
    sqlite3_stmt* m_loadRooms = nullptr;
    sqlite3_stmt* m_loadSeats = nullptr;
    sqlite3_stmt* m_roomExists = nullptr;
    sqlite3_stmt* m_addScore = nullptr;
    sqlite3_stmt* m_insertHandLog = nullptr;
    sqlite3_stmt* m_loadHandLogs = nullptr;
};

}  // namespace devserver
