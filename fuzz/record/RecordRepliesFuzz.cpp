// Feeds sequences of game-record replies (room list, count, hand, refusal and an unknown sub command) to the
// record mission's handlers after a room-list or a hand-list request, as a server could send them; whatever
// reaches the sink is decoded as the record list would decode it. The sink hears of a request at most once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/Log.h"
#include "plaza/CMD_LogonServer.h"
#include "record/CMD_GameRecord.h"
#include "record/GPGameRecordMission.h"
#include "record/RecordDecoder.h"

namespace {

constexpr uint16_t kSubs[] = {SUB_GP_GAME_RECORD_LIST, SUB_GP_GAME_RECORD_COUNT, SUB_GP_GAME_RECORD_HANDS,
                              SUB_GP_GAME_RECORD_REFUSED, 999};

class DecodingSink : public CGGameRecordSink {
public:
    void onGPBackGameRecordList(tagGameRecordData* list) override {
        ++calls;
        record::decodeRoomList(list->data, rooms, roomLines);
        if (rooms.size() != roomLines.size()) std::abort();
    }
    void onGPBackGameTotalRecordLine(std::vector<tagGameRecordData>* lines) override {
        ++calls;
        if (lines->size() > 255) std::abort();
        tagPrivateRoomRecordLine room;
        room.gameType = static_cast<int32_t>(lines->size() & 1);
        record::decodeHands(room, *lines, children, handLines);
        if (children.size() != handLines.size()) std::abort();
    }
    int calls = 0;
    std::vector<tagPrivateRandTotalRecord> rooms;
    std::vector<tagPrivateRoomRecordLine> roomLines;
    std::vector<tagPrivateRandRecordChild> children;
    std::vector<tagPrivateRoundVideoLine> handLines;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setLevel(engine::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // Port 1 on loopback: the connection never comes up, the handlers are called directly.
    static CGPGameRecordMission mission("127.0.0.1", 1);
    DecodingSink sink;
    mission.setMissionSink(&sink);
    mission.setCredential(1001, "password");
    if (data[0] & 1)
        mission.GetPrivateRandTotalRecord(120001, 0);
    else
        mission.GetGameRecordList(1001);
    size_t offset = 1;
    for (int replies = 0; offset < size && replies < 300; ++replies) {
        const uint16_t sub = kSubs[data[offset++] % (sizeof kSubs / sizeof kSubs[0])];
        size_t length = 0;
        if (offset + 2 <= size) {
            length = size_t(data[offset]) | size_t(data[offset + 1]) << 8;
            offset += 2;
        }
        length = std::min({length, size - offset, size_t(16376)});
        std::vector<char> payload(data + offset, data + offset + length);
        offset += length;
        mission.onEventTCPSocketRead(MDM_GP_USER_SERVICE, sub, payload.empty() ? nullptr : payload.data(),
                                     static_cast<int>(payload.size()));
    }
    if (sink.calls > 1) std::abort();
    mission.setMissionSink(nullptr);
    mission.stop();
    return 0;
}
