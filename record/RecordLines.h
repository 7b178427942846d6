// The in-memory record lines built from received records: the rooms as the record list shows them and as the
// replay needs them, and each hand the same two ways. Plain structures, copied by value.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The raw bytes of one received record.
struct tagGameRecordData {
    std::string data;
};

// The count reply of a hand list; the record mission never reports it.
struct tagRoundRecordCnt {
    int32_t count = 0;
};

// A time in the device's local calendar.
struct tagRecordDate {
    uint16_t year = 0;       // four digits
    uint16_t month = 0;      // 1 to 12
    uint16_t dayOfWeek = 0;  // 0 Sunday
    uint16_t day = 0;        // of the month
    uint16_t hour = 0;
    uint16_t minute = 0;
    uint16_t second = 0;
    uint16_t daylightSaving = 0;  // carried, not used
};

// One room, as the replay needs it.
struct tagPrivateRoomRecordLine {
    int32_t roomNumber = 0;
    int32_t gameType = 0;
    int32_t ruleMask = 0;
    std::vector<int32_t> totalScores;  // by chair
    std::vector<int32_t> userIds;
    std::vector<std::string> names;  // GB18030, at most 32 bytes each
};

// One hand, as the record list shows it.
struct tagPrivateRandRecordChild {
    std::vector<int32_t> scores;  // by chair
    tagRecordDate date;
};

// One room, as the record list shows it.
struct tagPrivateRandTotalRecord {
    int32_t gameType = 0;
    int32_t ruleMask = 0;
    int32_t roomNumber = 0;
    std::vector<int32_t> totalScores;
    std::vector<int32_t> userIds;
    std::vector<std::string> names;
    tagRecordDate date;
    std::vector<tagPrivateRandRecordChild> hands;  // filled when the room's hands arrive
};

// One chair's part of a hand.
struct tagPrivateUserRoundInfoLine {
    int32_t score = 0;
    std::string handCards;  // start_cards as received: a count per card index
};

// One step of a hand.
struct tagPrivateOperationLine {
    int32_t chair = 0;
    int32_t operateType = 0;
    int32_t card = 0;  // only the low byte is a card
    int32_t provideChair = 0;
};

// One hand, as the replay needs it.
struct tagPrivateRoundVideoLine {
    std::vector<tagPrivateUserRoundInfoLine> users;  // by chair
    std::vector<tagPrivateOperationLine> operations;
    int32_t reserved = 0;  // the hand's number in its room
    int32_t bankerChair = 0;
};
