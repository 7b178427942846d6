// Seeded accounts and game records.
#include "RecordFixtures.h"

#include "devserver/HandRecords.h"
#include "devserver/PasswordHasher.h"
#include "record/video.pb.h"

namespace devserver::testing {

// Builds serialized hands and writes accounts and finished rooms through the server's own stores,
// so that tests start from known data. RecordSeeder opens the account store first and the record
// store on top of it. A room then goes through openRoom, which yields the record id, then addHand
// with bytes from sampleHand, then finishRoom with the room's own bytes. Failures come back as
// plain values (0, an empty string or false), which the caller has to check.
std::string sampleHand(uint32_t round, int pairs, uint32_t startTime) {
    VideoSys_pb::RoundVideo_pb hand;
    // Chair c holds cards of suit c % 3 (values 1..9, then 1..4 again): 13 cards.
    for (uint32_t chair = 0; chair < 4; ++chair) {
        std::string counts(53, '\0');
        const int suit = int(chair % 3);
        // Four values held twice and five held once give 4 * 2 + 5 = 13 cards. Chair 1 has suit 1
        // and so fills indexes 9 to 17.
        for (int value = 0; value < 9; ++value) counts[size_t(suit * 9 + value)] = value < 4 ? 2 : 1;
        // Chair 3 would get suit 0 again, like chair 0, so its counts are cleared and refilled
        // from index 27: 4 + 4 + 4 + 1 = 13.
        if (chair == 3)
            counts.assign(53, '\0'), counts[27] = 4, counts[28] = 4, counts[29] = 4, counts[30] = 1;
        VideoSys_pb::UserRoundInfo_pb* user = hand.add_user_round_infos();
        user->set_start_cards(counts);
        // The scores 3, -1, -1, -1 add up to zero. The field is unsigned, so -1 is stored as
        // 4294967295 and turns back into -1 when read as a signed 32-bit value.
        user->set_score(static_cast<uint32_t>(chair == 0 ? 3 : -1));
    }
    for (int k = 0; k < pairs; ++k) {
        const uint32_t chair = uint32_t(k % 4);
        // Cards run from 0x21 to 0x29 and then repeat: k = 10 gives chair 2 and card 0x22.
        const uint32_t card = 0x21 + uint32_t(k % 9);
        for (uint32_t kind : {0u, 1u}) {
            VideoSys_pb::Operation_pb* step = hand.add_operations();
            step->set_pos(chair);
            step->set_action_id(kind);
            step->set_card(card);
            step->set_provide_pos(chair);
        }
    }
    hand.set_start_time(startTime);
    hand.set_round_id(round);
    hand.set_master_pos(0);
    return hand.SerializeAsString();
}

RecordSeeder::RecordSeeder(const std::string& databasePath) {
    // The order matters: m_records is opened on m_accounts, and the chain stops at the first step
    // that fails, leaving m_ok false.
    m_ok = PasswordHasher::initialise() && m_accounts.open(databasePath, m_error) &&
           m_records.open(m_accounts, m_error);
}

uint32_t RecordSeeder::addAccount(const std::string& account, const std::string& nickname) {
    Account created;
    created.account = account;
    created.nickname = nickname;
    PasswordHasher(PasswordStrength::Minimum).hash(kRecordPassword, created.passwordHash);
    // The new id is read back from the record passed to create; 0 stands for failure.
    return m_accounts.create(created) == AccountStore::Result::Ok ? created.userId : 0;
}

std::string RecordSeeder::addRoom(uint32_t roomNumber, const std::array<uint32_t, 4>& players, int hands,
                                  int pairs, int64_t endedAt) {
    int64_t recordId = 0;
    if (m_records.openRoom(roomNumber, players, recordId) != RecordStore::Result::Ok) return {};
    for (int hand = 1; hand <= hands; ++hand)
        m_records.addHand(recordId, uint32_t(hand),
                          sampleHand(uint32_t(hand), pairs, 1709629623u + uint32_t(hand)));
    std::array<RoomPlayer, 4> roomPlayers;
    // The chairs get -1, 0, 1 and 2 as their last value, so negative, zero and positive numbers
    // all occur.
    for (size_t chair = 0; chair < 4; ++chair) roomPlayers[chair] = {players[chair], "P", int64_t(chair) - 1};
    const std::string bytes = roomRecord(roomNumber, roomPlayers, 1709629623u, 1, 2).SerializeAsString();
    return m_records.finishRoom(recordId, endedAt, bytes) == RecordStore::Result::Ok ? bytes : std::string();
}

bool RecordSeeder::addRoomRecord(uint32_t roomNumber, const std::array<uint32_t, 4>& players,
                                 const std::string& bytes, int64_t endedAt) {
    int64_t recordId = 0;
    return m_records.openRoom(roomNumber, players, recordId) == RecordStore::Result::Ok &&
           m_records.addHand(recordId, 1, sampleHand(1, 1, 1709629623u)) == RecordStore::Result::Ok &&
           m_records.finishRoom(recordId, endedAt, bytes) == RecordStore::Result::Ok;
}

}  // namespace devserver::testing
