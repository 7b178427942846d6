// The store of game records, beside the account store in the same SQLite file: finished rooms (a record id,
// since room numbers are reused, the room number, the end time and the serialised room record), their
// players by chair (indexed by user), and the serialised hands of each room. A room's hands are stored as
// each finishes; the room is listed only once its room record is written at the room's end. Every statement
// is prepared once with bound parameters. Single-threaded, like the account store it shares a database with.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace devserver {

class AccountStore;

class RecordStore {
public:
    enum class Result { Ok, NotFound, Failed };

    // The schema step that adds the record tables (the account store's migration to version 5); like the
    // steps before it, it creates only what is missing, so a file set back to an older version migrates.
    static const char* const kMigration;

    RecordStore() = default;
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Prepares the statements on the account store's open database (already migrated).
    bool open(AccountStore& accounts, std::string& error);
    void close();
    bool isOpen() const { return m_database != nullptr; }

    // The record id of the room of this number that is still being played (hands stored, no room record yet),
    // created with its players by chair (user ids, 0 for an empty chair) when there is none.
    Result openRoom(uint32_t roomNumber, const std::array<uint32_t, 4>& players, int64_t& recordId);
    // The open room of this number, NotFound when none.
    Result findOpenRoom(uint32_t roomNumber, int64_t& recordId);
    // Stores a finished hand (index from 1) of an open room.
    Result addHand(int64_t recordId, uint32_t handIndex, const std::string& bytes);
    // The room's players by chair as openRoom stored them.
    Result players(int64_t recordId, std::array<uint32_t, 4>& players);
    // Writes the room record: the room is listed from now on.
    Result finishRoom(int64_t recordId, int64_t endedAt, const std::string& bytes);

    // The listed rooms of a user, newest first: their serialised room records, at most limit of them.
    Result roomsOfUser(uint32_t userId, int limit, std::vector<std::string>& records);
    // The newest listed room of that number among the user's; NotFound when the user has none.
    Result roomOfUser(uint32_t userId, uint32_t roomNumber, int64_t& recordId);
    // The serialised hands of a room in hand order.
    Result hands(int64_t recordId, std::vector<std::string>& hands);

    std::string lastError() const;

private:
    void finalizeAll();

    sqlite3* m_database = nullptr;
    sqlite3_stmt* m_findOpen = nullptr;
    sqlite3_stmt* m_insertRoom = nullptr;
    sqlite3_stmt* m_insertPlayer = nullptr;
    sqlite3_stmt* m_insertHand = nullptr;
    sqlite3_stmt* m_loadPlayers = nullptr;
    sqlite3_stmt* m_finishRoom = nullptr;
    sqlite3_stmt* m_roomsOfUser = nullptr;
    sqlite3_stmt* m_roomOfUser = nullptr;
    sqlite3_stmt* m_loadHands = nullptr;
};

}  // namespace devserver
