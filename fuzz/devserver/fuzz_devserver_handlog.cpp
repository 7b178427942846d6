// libFuzzer harness of the hand-log replay, the deal-file reader and the hand log's conversion into a hand
// record: any text is read or refused, a replayed table only ever sends messages the client's decoders
// accept, and a converted record goes through the client's validation (accepted or refused, never a crash).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "devserver/HandRecords.h"
#include "devserver/mahjong/DealFile.h"
#include "devserver/mahjong/HandLog.h"
#include "engine/Log.h"
#include "record/RecordDecoder.h"
#include "record/video.pb.h"

namespace {

class CheckingSink : public mahjong::ITableSink {
public:
    void onGameMessage(uint16_t, uint16_t sub, const uint8_t* data, size_t size) override {
        bool ok = true;
        switch (sub) {
            case KXMJ::SUB_S_GAME_START:
                ok = KXMJ::decodeGameStart(data, size).has_value();
                break;
            case KXMJ::SUB_S_OUT_CARD:
                ok = KXMJ::decodeOutCard(data, size).has_value();
                break;
            case KXMJ::SUB_S_SEND_CARD:
                ok = KXMJ::decodeSendCard(data, size).has_value();
                break;
            case KXMJ::SUB_S_OPERATE_RESULT:
                ok = KXMJ::decodeOperateResult(data, size).has_value();
                break;
            case KXMJ::SUB_S_GAME_END:
                ok = KXMJ::decodeGameEnd(data, size).has_value();
                break;
            default:
                break;
        }
        if (!ok) std::abort();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    engine::Log::setLevel(engine::LogLevel::Off);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::vector<uint8_t>> walls;
    std::string error;
    mahjong::parseDealFile(text, walls, error);
    CheckingSink sink;
    mahjong::replayHandLog(text, {0, 100}, sink, error);
    VideoSys_pb::RoundVideo_pb hand;
    devserver::HandLogFacts facts;
    if (devserver::roundVideoFromHandLog(text, hand, facts, error))
        record::validateHand(record::toHandLine(hand), static_cast<int32_t>(facts.gameType));
    return 0;
}
