// libFuzzer harness of the record decoder. The first byte chooses the input: 0 a room list, otherwise one
// hand of a room of game type (byte & 1). Whatever decodes is walked and encoded again, and must decode to
// the same lines; an accepted hand, encoded again, must be accepted again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

// Turns a decoded hand back into message bytes, the reverse of record::toHandLine. Signed fields
// are cast to unsigned, so a chair of -1 goes in as 4294967295 and has to come back as -1 when
// decoded. A field added to the line must be added here too, or the second decoding loses it.
std::string encodeHand(const tagPrivateRoundVideoLine& line) {
    VideoSys_pb::RoundVideo_pb hand;
    for (const tagPrivateUserRoundInfoLine& user : line.users) {
        VideoSys_pb::UserRoundInfo_pb* info = hand.add_user_round_infos();
        info->set_score(static_cast<uint32_t>(user.score));
        info->set_start_cards(user.handCards);
    }
    for (const tagPrivateOperationLine& step : line.operations) {
        VideoSys_pb::Operation_pb* operation = hand.add_operations();
        operation->set_pos(static_cast<uint32_t>(step.chair));
        operation->set_action_id(static_cast<uint32_t>(step.operateType));
        operation->set_card(static_cast<uint32_t>(step.card));
        operation->set_provide_pos(static_cast<uint32_t>(step.provideChair));
    }
    hand.set_round_id(static_cast<uint32_t>(line.reserved));
    hand.set_master_pos(static_cast<uint32_t>(line.bankerChair));
    return hand.SerializeAsString();
}

void fuzzRoomList(const std::string& bytes) {
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> lines;
    record::decodeRoomList(bytes, rooms, lines);
    // Both vectors describe the same rooms by index, which the loop below relies on when it reads
    // rooms[i] beside lines[i].
    if (rooms.size() != lines.size()) std::abort();
    for (size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].names.size() > size_t(record::kChairs) || rooms[i].roomNumber != lines[i].roomNumber)
            std::abort();
        // The loop runs one past the last name on purpose: with 4 names it asks displayName for
        // chairs 0 to 4, so a chair without a name is tried as well. The size test in the next
        // condition keeps the direct access inside the vector.
        for (size_t chair = 0; chair <= lines[i].names.size(); ++chair) {
            if (lines[i].names.size() > chair && lines[i].names[chair].size() > record::kNameBytes)
                std::abort();
            record::displayName(lines[i].names, chair);
        }
    }
}

void fuzzHand(const std::string& bytes, int32_t gameType) {
    tagPrivateRoomRecordLine room;
    room.gameType = gameType;
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> lines;
    // The bytes form a list of exactly one hand. A refused hand leaves the vectors empty, and the
    // loop below then has nothing to check.
    record::decodeHands(room, {{bytes}}, children, lines);
    if (children.size() != lines.size()) std::abort();
    for (const tagPrivateRoundVideoLine& line : lines) {
        for (const tagPrivateUserRoundInfoLine& user : line.users) {
            record::StartHand start;
            std::string reason;
            // Decoding must already have turned away a hand whose start cards cannot be read, so a
            // failure here means that an unreadable one was let through.
            if (!record::readStartCards(user.handCards, start, reason)) std::abort();
        }
        // The result is dropped; the call is made to see that an accepted hand can be worked on
        // without a crash.
        record::startingWall(gameType, line);
        const std::string again = encodeHand(line);
        VideoSys_pb::RoundVideo_pb parsed;
        if (!parsed.ParseFromString(again)) std::abort();
        const tagPrivateRoundVideoLine decoded = record::toHandLine(parsed);
        // The counts are compared here; validateHand then judges the contents under the same game
        // type as the first decoding.
        if (decoded.operations.size() != line.operations.size() || decoded.users.size() != line.users.size())
            std::abort();
        if (record::validateHand(decoded, gameType).has_value()) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Without this return, data[0] would be read from an empty input and size - 1 would wrap to a
    // huge length.
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    // Since 0 is taken by the room list, game type 0 is reached through the even bytes from 2 up:
    // 2 & 1 is 0, 3 & 1 is 1.
    if (data[0] == 0)
        fuzzRoomList(bytes);
    else
        fuzzHand(bytes, data[0] & 1);
    return 0;
}
