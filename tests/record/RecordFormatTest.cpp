// The record format against bytes typed by hand: a room record, its list container and the room-list
// payload round-trip byte for byte; unknown fields survive; the conversions to record lines keep every
// field as it stands (the edge cases of the format, before any validation); dates are local times.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "RecordTestSupport.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

using namespace recordtest;

// Room 123456, player 1001 "A" with total -5 (a ten-byte varint), start 1709629623, type 1, rule 2.
const std::vector<unsigned char> kRoom = {
    0x08, 0xC0, 0xC4, 0x07,                                            // room_id
    0x12, 0x11,                                                        // user_base_infos, 17 bytes
    0x08, 0xE9, 0x07,                                                  //   id
    0x12, 0x01, 0x41,                                                  //   name
    0x20, 0xFB, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01,  //   total_score
    0x18, 0xB7, 0xC1, 0x9B, 0xAF, 0x06,                                // start_time
    0x20, 0x01,                                                        // game_type
    0x28, 0x02,                                                        // game_rule
};

// Turns a byte list into the std::string that the protobuf calls take. Building it from iterators
// keeps zero bytes, which some of the messages below contain; a C string would end at the first
// one.
std::string bytes(const std::vector<unsigned char>& in) {
    return std::string(in.begin(), in.end());
}

class RecordFormatTest : public ::testing::Test {
protected:
    // The tests expect fixed hours, so the time zone may not depend on the machine that runs them.
    void SetUp() override { pinTimeZone(); }
};

// Reads the typed bytes and writes them back, then builds the same room through the setters. As
// both results must equal kRoom, an error shared by reader and writer cannot hide.
TEST_F(RecordFormatTest, WorkedRoomRecordRoundTrips) {
    // The parts add up as 4 for the room ID, 2 + 17 for the player, 6 for the start time and 2
    // each for type and rule. Stopping here tells a typing error in the table from a fault in the
    // format.
    ASSERT_EQ(kRoom.size(), 33u);
    VideoSys_pb::RoomRecord_pb room;
    ASSERT_TRUE(room.ParseFromString(bytes(kRoom)));
    // The varint C0 C4 07 holds seven bits per byte, lowest first: 64 + 68 * 128 + 7 * 16384 =
    // 123456.
    EXPECT_EQ(room.room_id(), 123456u);
    ASSERT_EQ(room.user_base_infos_size(), 1);
    EXPECT_EQ(room.user_base_infos(0).id(), 1001u);
    EXPECT_EQ(room.user_base_infos(0).name(), "A");
    EXPECT_EQ(room.user_base_infos(0).total_score(), -5);
    EXPECT_EQ(room.start_time(), 1709629623u);
    EXPECT_EQ(room.game_type(), 1);
    EXPECT_EQ(room.game_rule(), 2);
    EXPECT_EQ(room.SerializeAsString(), bytes(kRoom));
    EXPECT_EQ(room.GetTypeName(), "VideoSys_pb.RoomRecord_pb");

    // Built field by field, the same 33 bytes.
    VideoSys_pb::RoomRecord_pb built;
    built.set_room_id(123456);
    // The new entry belongs to the room message, so it is filled through the pointer and not freed
    // here.
    VideoSys_pb::UserBaseInfo_pb* user = built.add_user_base_infos();
    user->set_id(1001);
    user->set_name("A");
    user->set_total_score(-5);
    built.set_start_time(1709629623);
    built.set_game_type(1);
    built.set_game_rule(2);
    EXPECT_EQ(built.SerializeAsString(), bytes(kRoom));
}

TEST_F(RecordFormatTest, ContainerAndRoomListPayload) {
    // 0x0A is field 1 with a length in front, and 0x21 is that length, 33. With these two bytes
    // the container has 35.
    std::vector<unsigned char> container = {0x0A, 0x21};
    container.insert(container.end(), kRoom.begin(), kRoom.end());
    ASSERT_EQ(container.size(), 35u);
    VideoSys_pb::RoomRecordStrs_pb list;
    // A record goes into the list as bytes that are already serialized, not as an embedded message
    // object.
    list.add_records(bytes(kRoom));
    EXPECT_EQ(list.SerializeAsString(), bytes(container));

    // The (3,552) payload: uint32 length, then the container.
    std::vector<unsigned char> payload = {0x23, 0x00, 0x00, 0x00};
    payload.insert(payload.end(), container.begin(), container.end());
    ASSERT_EQ(payload.size(), 39u);
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> lines;
    // The decoder takes the container alone, so the four length bytes are cut off first. One call
    // fills both lists, and the one room gives an entry in each.
    EXPECT_EQ(record::decodeRoomList(bytes(payload).substr(4), rooms, lines), 0);
    ASSERT_EQ(rooms.size(), 1u);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(rooms[0].roomNumber, 123456);
    EXPECT_EQ(rooms[0].totalScores, std::vector<int32_t>{-5});
    EXPECT_EQ(lines[0].userIds, std::vector<int32_t>{1001});
    EXPECT_EQ(lines[0].gameType, 1);
    EXPECT_EQ(lines[0].ruleMask, 2);
    EXPECT_EQ(record::displayName(lines[0].names, 0), "A");
}

// 1709629623 is 09:07:03 in UTC, so the pinned zone has no offset at that moment. The year and
// month come out as people write them, not as the 124 and 2 of a C tm structure, while Tuesday is
// 2 as in tm_wday.
TEST_F(RecordFormatTest, DatesAreLocalTimes) {
    const tagRecordDate date = record::localDate(1709629623);
    EXPECT_EQ(date.year, 2024);
    EXPECT_EQ(date.month, 3);
    EXPECT_EQ(date.day, 5);
    EXPECT_EQ(date.dayOfWeek, 2);  // a Tuesday
    EXPECT_EQ(date.hour, 9);
    EXPECT_EQ(date.minute, 7);
    EXPECT_EQ(date.second, 3);
}

TEST_F(RecordFormatTest, UnknownFieldsAreKept) {
    // Field 3 of UserBaseInfo_pb is unused; fields 9 and 15 are unknown to every message.
    const std::vector<unsigned char> user = {0x08, 0x01, 0x18, 0x07, 0x4A, 0x02, 0x68, 0x69};
    VideoSys_pb::UserBaseInfo_pb parsed;
    ASSERT_TRUE(parsed.ParseFromString(bytes(user)));
    EXPECT_EQ(parsed.id(), 1u);
    EXPECT_EQ(parsed.SerializeAsString(), bytes(user));

    // 0x10 is action_id in field 2. 0x78 is 15 * 8 + 0, field 15 as a varint, with value 42.
    const std::vector<unsigned char> operation = {0x10, 0x01, 0x78, 0x2A};
    VideoSys_pb::Operation_pb step;
    ASSERT_TRUE(step.ParseFromString(bytes(operation)));
    EXPECT_EQ(step.action_id(), 1u);
    EXPECT_EQ(step.SerializeAsString(), bytes(operation));
}

// Every message, with unknown fields (varint and length-delimited) after its own, and in a message it embeds:
// the bytes are in the order the runtime writes, known fields by number, then the unknown ones as read.
TEST_F(RecordFormatTest, UnknownFieldsAreKeptInEveryMessageAndItsEmbeddedOnes) {
    // A plain array takes the rows because each owns its message through a unique_ptr, which
    // cannot be copied out of the initializer list a vector would use. The MessageLite base lets
    // one loop handle all the types.
    const struct {
        const char* name;
        std::unique_ptr<google::protobuf::MessageLite> message;
        std::vector<unsigned char> bytes;
    } cases[] = {
        {"UserRoundInfo_pb",
         std::make_unique<VideoSys_pb::UserRoundInfo_pb>(),
         {0x08, 0x05, 0x12, 0x01, 0x02, 0x48, 0x07, 0x7A, 0x01, 0x00}},
        {"Operation_pb", std::make_unique<VideoSys_pb::Operation_pb>(), {0x08, 0x02, 0x18, 0x11, 0x28, 0x01}},
        {"RoundVideo_pb",
         std::make_unique<VideoSys_pb::RoundVideo_pb>(),
         {0x12, 0x04, 0x10, 0x01, 0x30, 0x09, 0x28, 0x02, 0x50, 0x03}},
        {"UserBaseInfo_pb",
         std::make_unique<VideoSys_pb::UserBaseInfo_pb>(),
         {0x08, 0x01, 0x1A, 0x02, 0x68, 0x69}},
        {"RoomRecord_pb",
         std::make_unique<VideoSys_pb::RoomRecord_pb>(),
         {0x08, 0x01, 0x12, 0x04, 0x08, 0x02, 0x18, 0x05, 0x30, 0x04, 0x3A, 0x00}},
        {"RoomRecordStrs_pb",
         std::make_unique<VideoSys_pb::RoomRecordStrs_pb>(),
         {0x0A, 0x02, 0x08, 0x01, 0x0A, 0x00, 0x10, 0x2A}},
    };
    for (const auto& c : cases) {
        // Names the message in the output of a failed check, as the loop runs the same lines for
        // each row.
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.message->ParseFromString(bytes(c.bytes)));
        EXPECT_EQ(c.message->SerializeAsString(), bytes(c.bytes));
        EXPECT_EQ(c.message->GetTypeName(), std::string("VideoSys_pb.") + c.name);
    }
    // The known fields beside them read as they stand.
    const auto& hand = static_cast<const VideoSys_pb::RoundVideo_pb&>(*cases[2].message);
    ASSERT_EQ(hand.operations_size(), 1);
    // The embedded operation is 10 01 30 09: action_id 1, then unknown field 6 with value 9. The
    // unknown part must not disturb the known one, nor the master_pos that follows it.
    EXPECT_EQ(hand.operations(0).action_id(), 1u);
    EXPECT_EQ(hand.master_pos(), 2u);
    const auto& room = static_cast<const VideoSys_pb::RoomRecord_pb&>(*cases[4].message);
    ASSERT_EQ(room.user_base_infos_size(), 1);
    // The player is 08 02 18 05, so its ID is 2, and the 5 belongs to the unused field 3.
    EXPECT_EQ(room.user_base_infos(0).id(), 2u);
}

// One call fills both the shown and the replayed line. Without players their lists stay empty, so
// displayName is asked for an index past the end and has to answer with an empty text.
TEST_F(RecordFormatTest, RoomWithoutPlayersHasEmptyLists) {
    VideoSys_pb::RoomRecord_pb room;
    room.set_room_id(7);
    tagPrivateRandTotalRecord shown;
    tagPrivateRoomRecordLine replayed;
    record::toRoomLines(room, shown, replayed);
    EXPECT_EQ(shown.roomNumber, 7);
    EXPECT_TRUE(shown.names.empty() && shown.totalScores.empty() && shown.userIds.empty());
    EXPECT_TRUE(replayed.names.empty() && replayed.totalScores.empty() && replayed.userIds.empty());
    EXPECT_EQ(record::displayName(replayed.names, 0), "") << "a missing name is empty";
}

// Fields that were not set read as 0 in protobuf and go over as 0, so this line cannot tell a
// missing chair from chair 0. No operation is dropped for being incomplete.
TEST_F(RecordFormatTest, OperationWithOnlyItsKind) {
    VideoSys_pb::RoundVideo_pb hand;
    hand.add_operations()->set_action_id(1);
    const tagPrivateRoundVideoLine line = record::toHandLine(hand);
    ASSERT_EQ(line.operations.size(), 1u);
    EXPECT_EQ(line.operations[0].chair, 0);
    EXPECT_EQ(line.operations[0].operateType, 1);
    EXPECT_EQ(line.operations[0].card, 0);
    EXPECT_EQ(line.operations[0].provideChair, 0);
}

TEST_F(RecordFormatTest, ScoresAreSigned32BitValues) {
    VideoSys_pb::RoundVideo_pb hand;
    // The message field is unsigned, so -12 travels as 4294967284 and has to be turned back into a
    // signed 32-bit value on reading.
    hand.add_user_round_infos()->set_score(static_cast<uint32_t>(-12));
    hand.add_user_round_infos()->set_score(12);
    hand.set_round_id(3);
    hand.set_master_pos(2);
    hand.set_start_time(1709629623);
    const tagPrivateRoundVideoLine line = record::toHandLine(hand);
    ASSERT_EQ(line.users.size(), 2u);
    EXPECT_EQ(line.users[0].score, -12);
    // The round ID ends up in the field called reserved, and master_pos in bankerChair.
    EXPECT_EQ(line.reserved, 3);
    EXPECT_EQ(line.bankerChair, 2);
    const tagPrivateRandRecordChild child = record::toHandChild(hand);
    // The scores keep the order in which the players were added, so a place in this list matches
    // the same place in the users of the other line.
    EXPECT_EQ(child.scores, (std::vector<int32_t>{-12, 12}));
    EXPECT_EQ(child.date.hour, 9);
}

TEST_F(RecordFormatTest, ShortStartCardsAndNegativeCounts) {
    // Three indices only; index 1 holds 0x80 (a negative signed byte), which counts as none.
    record::StartHand start;
    std::string reason;
    // Each byte is the number of copies of one card, and here index i stands for card i + 1. Index
    // 0 gives 0x01 twice, index 1 gives nothing and index 2 gives 0x03 once, so the hand has three
    // cards. Indices missing from a short string add none.
    ASSERT_TRUE(record::readStartCards(std::string("\x02\x80\x01", 3), start, reason)) << reason;
    EXPECT_EQ(start.handCount, 3);
    EXPECT_EQ(start.hand[0], 0x01);
    EXPECT_EQ(start.hand[1], 0x01);
    EXPECT_EQ(start.hand[2], 0x03);
    EXPECT_EQ(start.hand[3], 0) << "the hand is zero-padded";
    EXPECT_EQ(start.flowerCount, 0);
}

TEST_F(RecordFormatTest, NamesAreCutTo32Bytes) {
    VideoSys_pb::RoomRecord_pb room;
    room.add_user_base_infos()->set_name(std::string(40, 'x'));
    // GB18030 "玩家" (4 bytes) converts to UTF-8.
    room.add_user_base_infos()->set_name("\xCD\xE6\xBC\xD2");
    tagPrivateRandTotalRecord shown;
    tagPrivateRoomRecordLine replayed;
    record::toRoomLines(room, shown, replayed);
    // The name is already cut in the converted line, so the limit applies in toRoomLines and not
    // only when the name is shown.
    EXPECT_EQ(replayed.names[0], std::string(32, 'x'));
    EXPECT_EQ(record::displayName(replayed.names, 0), std::string(32, 'x'));
    // The result is longer than its source, 6 bytes of UTF-8 from 4, while the plain x characters
    // above pass through unchanged.
    EXPECT_EQ(record::displayName(replayed.names, 1), "玩家");
}

}  // namespace
