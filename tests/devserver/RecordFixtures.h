// Game records written straight into a devserver's database before the server starts, for the tests of the
// record routes and of the client's record mission: accounts with a known password, finished rooms whose
// hands the client's decoder accepts.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devserver/AccountStore.h"
#include "devserver/RecordStore.h"

namespace devserver::testing {

// The password every seeded account has (the 32 hex digits the client sends).
inline const std::string kRecordPassword = "e10adc3949ba59abbe56e057f20f883e";

// A hand of type 1 in which every chair is dealt 13 cards and then the chairs draw and discard in turn, pairs
// times (at most 64, the wall); each draw is discarded at once.
std::string sampleHand(uint32_t round, int pairs, uint32_t startTime);

class RecordSeeder {
public:
    // Opens (creating and migrating) the database; check ok() before use.
    explicit RecordSeeder(const std::string& databasePath);
    bool ok() const { return m_ok; }
    const std::string& error() const { return m_error; }

    // An account with kRecordPassword; its user id.
    uint32_t addAccount(const std::string& account, const std::string& nickname);
    // A finished room of type 1 with hands sample hands of pairs draw-discard pairs each, listed with the end
    // time; the room record's bytes.
    std::string addRoom(uint32_t roomNumber, const std::array<uint32_t, 4>& players, int hands, int pairs,
                        int64_t endedAt);
    // A finished room with one sample hand, listed under the players' ids with the room record bytes given
    // (stored as they are); false when it cannot be stored.
    bool addRoomRecord(uint32_t roomNumber, const std::array<uint32_t, 4>& players, const std::string& bytes,
                       int64_t endedAt);

private:
    AccountStore m_accounts;
    RecordStore m_records;
    bool m_ok = false;
    std::string m_error;
};

}  // namespace devserver::testing
