// Decoding of received replay records into record lines, and their validation: a hand is replayed step by
// step as the replay player will replay it (cards per chair, melds, each chair's newest discard, flowers, the
// wall), and refused at its first impossible step. A record that does not parse, or that breaks a rule, is
// left out of both index-aligned lists with one log line; nothing of it is shown. Pure functions over their
// arguments (the log aside), any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "record/RecordLines.h"

namespace VideoSys_pb {
class RoomRecord_pb;
class RoundVideo_pb;
}  // namespace VideoSys_pb

namespace record {

constexpr int kChairs = 4;
constexpr size_t kNameBytes = 32;      // a player name is cut to this many bytes
constexpr int kHandCardIndices = 36;   // start_cards indices 0..35: hand cards
constexpr int kStartCardIndices = 53;  // 36..52: flowers; later indices are ignored
constexpr int kMaxHandCards = 14;
constexpr int kMaxFlowers = 28;
constexpr int kMaxCopies = 4;

// Kinds of step (Operation_pb.action_id); 2 and kinds above 11 are skipped.
enum StepKind : int32_t {
    kStepDraw = 0,
    kStepDiscard = 1,
    kStepPeng = 3,
    kStepExposedGang = 4,
    kStepConcealedGang = 5,
    kStepBaGang = 6,
    kStepSelfDrawnWin = 7,
    kStepDiscardWin = 8,
    kStepLeftChi = 9,
    kStepMiddleChi = 10,
    kStepRightChi = 11,
};
bool isSkippedStep(int32_t kind);

// The date record of a time, in the device's local calendar (localtime_r).
tagRecordDate localDate(uint32_t secondsSince1970);

// Conversions of parsed messages into lines, before any validation: every field as it stands, names cut.
void toRoomLines(const VideoSys_pb::RoomRecord_pb& room, tagPrivateRandTotalRecord& shown,
                 tagPrivateRoomRecordLine& replayed);
tagPrivateRoundVideoLine toHandLine(const VideoSys_pb::RoundVideo_pb& hand);
tagPrivateRandRecordChild toHandChild(const VideoSys_pb::RoundVideo_pb& hand);

// A chair's deal as the replay lays it out: hand cards (zero-padded, ascending) and laid-out flowers.
struct StartHand {
    std::array<uint8_t, kMaxHandCards> hand{};
    int handCount = 0;
    std::array<uint8_t, kMaxFlowers> flowers{};
    int flowerCount = 0;
};
// Reads start_cards: indices below 36 are hand cards, 36..52 flowers, later ones ignored; a count of 0x80 and
// above is none. False with a reason for a count above 4, more than 14 cards or more than 28 flowers.
bool readStartCards(const std::string& startCards, StartHand& out, std::string& reason);

// The cards left in the wall when the hand starts: the game type's set less every dealt card, flowers
// included (at least 0). The start cards must have been read without refusal.
int startingWall(int32_t gameType, const tagPrivateRoundVideoLine& hand);

// Why and where a hand is refused: step 0 is the deal, step k the k-th operation.
struct Refusal {
    int step = 0;
    std::string reason;
};
// Nothing when the hand can be replayed to its end in a room of this game type.
std::optional<Refusal> validateHand(const tagPrivateRoundVideoLine& hand, int32_t gameType);

// A room list reply (a serialised RoomRecordStrs_pb): empties both lists, then appends each room that parses
// and holds at most four players to both. Returns the rooms refused.
int decodeRoomList(const std::string& bytes, std::vector<tagPrivateRandTotalRecord>& rooms,
                   std::vector<tagPrivateRoomRecordLine>& roomLines);

// The hands of a room (each a serialised RoundVideo_pb): empties both lists, then appends each hand that
// parses and validates to both, in order. Returns the hands refused.
int decodeHands(const tagPrivateRoomRecordLine& room, const std::vector<tagGameRecordData>& hands,
                std::vector<tagPrivateRandRecordChild>& children,
                std::vector<tagPrivateRoundVideoLine>& handLines);

// Whether the hands replied to a request made for the room at roomIndex with number roomNumber still belong
// there: a newer room list may have moved or dropped that room, and then the reply is to be ignored.
bool replyFitsRoom(const std::vector<tagPrivateRandTotalRecord>& rooms, int roomIndex, int roomNumber);

// The name of a chair in UTF-8 (at most 32 bytes of GB18030 converted); empty when the chair has none.
std::string displayName(const std::vector<std::string>& names, size_t chair);

}  // namespace record
