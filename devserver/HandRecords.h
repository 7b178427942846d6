// The game records the devserver writes: a finished hand's log turned into its RoundVideo_pb, a room's end
// into its RoomRecord_pb (pure functions over the table's hand log and the room's facts), and the recorder
// that stores each hand at once and lists the room at its end or dissolution, if a hand finished.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "devserver/AccountStore.h"
#include "devserver/RecordStore.h"

namespace VideoSys_pb {
class RoundVideo_pb;
class RoomRecord_pb;
}  // namespace VideoSys_pb

namespace devserver {

// What a hand log's header says of its hand.
struct HandLogFacts {
    uint32_t room = 0;
    uint32_t hand = 0;  // from 1
    int64_t unixTime = 0;
    std::array<uint32_t, 4> players{};  // user ids by chair
    uint32_t gameType = 0;
    uint32_t ruleMask = 0;
    uint16_t banker = 0;
};

// The record of the hand a finished hand log tells: per chair the score change and the deal (36 counts in
// type 0, 53 in type 1: the thirteen cards the hand starts with, replacements included, and the flowers the
// dealer laid out before the start, which the record shows laid out and makes no step of), the deal time,
// the hand number and the banker; then one step per draw, discard or laid-out flower, claim, gang and
// win. False with a reason when the text is not a finished hand log.
bool roundVideoFromHandLog(const std::string& handLog, VideoSys_pb::RoundVideo_pb& out, HandLogFacts& facts,
                           std::string& error);

// One player of a finished room, by chair.
struct RoomPlayer {
    uint32_t userId = 0;
    std::string nickname;  // GB18030
    int64_t total = 0;     // clamped to 32 bits in the record
};

VideoSys_pb::RoomRecord_pb roomRecord(uint32_t roomNumber, const std::array<RoomPlayer, 4>& players,
                                      uint32_t firstDealTime, int32_t gameType, int32_t ruleMask);

class RoomRecorder {
public:
    RoomRecorder(AccountStore& accounts, RecordStore& records) : m_accounts(accounts), m_records(records) {}

    // Stores the finished hand of a hand log at once (one log line and nothing stored when it cannot be
    // converted, does not replay, or is larger than one reply can carry).
    bool recordHand(const std::string& handLog);
    // Lists the room: its first hand's players (names from their accounts) with the room's totals by chair,
    // the first deal's time, the game type and rules. Nothing when no hand of the room finished.
    bool recordRoomEnd(uint32_t roomNumber, const std::array<int64_t, 4>& totals, int32_t gameType,
                       int32_t ruleMask, int64_t endedAt);

private:
    AccountStore& m_accounts;
    RecordStore& m_records;
};

}  // namespace devserver
