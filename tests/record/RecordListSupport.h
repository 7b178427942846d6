// Builders of the record list's replies for its tests: serialised rooms, room lists and a hand the decoder
// accepts.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/video.pb.h"

namespace recordtest {

// The value lies 32823 seconds after midnight UTC on 5 March 2024, which is 9 h, 7 min and 3 s.
// Month, day, hour, minute and second are all single digits, so a date label that padded them with
// zeros would show it at once.
constexpr uint32_t kMarch5th2024At090703 = 1709629623;

struct Player {
    uint32_t id;
    std::string name;  // GB18030
    // Signed, since a loss is a negative total.
    int32_t total;
};

// The order of players is kept in the record, and the tests read a player's chair from that
// position: the third entry sits on chair 2.
inline std::string roomRecord(uint32_t roomNumber, const std::vector<Player>& players, uint32_t start = 0) {
    VideoSys_pb::RoomRecord_pb room;
    room.set_room_id(roomNumber);
    room.set_start_time(start);
    room.set_game_type(0);
    for (const Player& player : players) {
        VideoSys_pb::UserBaseInfo_pb* user = room.add_user_base_infos();
        user->set_id(player.id);
        user->set_name(player.name);
        user->set_total_score(player.total);
    }
    return room.SerializeAsString();
}

// The rooms go in as bytes already serialised by roomRecord(), not as nested messages. An empty
// vector gives an empty string.
inline std::string roomList(const std::vector<std::string>& rooms) {
    VideoSys_pb::RoomRecordStrs_pb list;
    for (const std::string& room : rooms) list.add_records(room);
    return list.SerializeAsString();
}

// A hand the decoder accepts: four deals of 13 and chair 0 winning on its first draw.
inline std::string handRecord(const std::vector<int32_t>& scores, uint32_t start) {
    // Chair 0 waits with 0x05 as a single card: 0x01 three times, 0x02 to 0x04, 0x11 three times,
    // 0x12 to 0x14. Drawing another 0x05 makes the pair. Counting that draw, no card occurs more
    // than four times over the four hands.
    const std::string deals[4] = {
        startCards({{0x01, 3},
                    {0x02, 1},
                    {0x03, 1},
                    {0x04, 1},
                    {0x05, 1},
                    {0x11, 3},
                    {0x12, 1},
                    {0x13, 1},
                    {0x14, 1}}),
        startCards({{0x21, 3},
                    {0x22, 1},
                    {0x23, 1},
                    {0x25, 1},
                    {0x26, 1},
                    {0x27, 1},
                    {0x28, 1},
                    {0x29, 1},
                    {0x15, 1},
                    {0x16, 1},
                    {0x17, 1}}),
        startCards({{0x06, 2}, {0x07, 2}, {0x08, 2}, {0x09, 2}, {0x17, 2}, {0x18, 2}, {0x19, 1}}),
        startCards({{0x02, 3}, {0x03, 2}, {0x04, 2}, {0x05, 2}, {0x12, 2}, {0x13, 2}}),
    };
    VideoSys_pb::RoundVideo_pb hand;
    for (size_t chair = 0; chair < 4; ++chair) {
        VideoSys_pb::UserRoundInfo_pb* user = hand.add_user_round_infos();
        // A chair without a score gets 0, so {0} stands for four zeros. A negative score wraps in
        // the unsigned field: -2 is stored as 4294967294 and becomes -2 again when read as a
        // signed 32-bit number.
        user->set_score(static_cast<uint32_t>(chair < scores.size() ? scores[chair] : 0));
        user->set_start_cards(deals[chair]);
    }
    // Two steps of chair 0: it draws 0x05, then wins with it. A test that counts the operations of
    // a hand therefore expects 2.
    for (const tagPrivateOperationLine& s : {step(0, 0, 0x05), step(0, 7, 0x05, 0)}) {
        VideoSys_pb::Operation_pb* operation = hand.add_operations();
        operation->set_pos(static_cast<uint32_t>(s.chair));
        operation->set_action_id(static_cast<uint32_t>(s.operateType));
        operation->set_card(static_cast<uint32_t>(s.card));
        operation->set_provide_pos(static_cast<uint32_t>(s.provideChair));
    }
    hand.set_start_time(start);
    hand.set_master_pos(0);
    return hand.SerializeAsString();
}

}  // namespace recordtest
