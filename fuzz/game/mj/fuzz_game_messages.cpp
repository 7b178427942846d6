// Feeds every mahjong message decoder: the low bits of the first byte pick the decoder, the rest is the
// payload; with the top bit set the payload is cut or zero-padded to the record's exact size, so the field
// checks of the large records are reached without first guessing their length. An accepted record must encode
// back to the bytes it was read from and hold only in-range counts.
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "engine/Log.h"
#include "game/mj/GameMessages.h"

namespace {

// Each input picks one decoder, and the record it yields, if any, is encoded again and compared
// with the payload. Records with count fields get a further check, since a round trip alone would
// also pass a count that is too large. A refused payload ends the run without complaint. The
// helpers abort on a mismatch, so a failure shows up as a crash.
template <typename Record>
void checkRoundTrip(const std::optional<Record>& record, const uint8_t* data, size_t size) {
    if (!record) return;
    auto wire = KXMJ::encodeMessage(*record);
    // The payload may be longer than the record; only the bytes the encoder produced are compared.
    if (size < wire.size() || std::memcmp(wire.data(), data, wire.size()) != 0) std::abort();
}

// Aborts when one of the n counts is above the maximum; the maximum itself passes.
void checkCounts(const uint8_t* counts, size_t n, unsigned maximum) {
    for (size_t i = 0; i < n; ++i) {
        if (counts[i] > maximum) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    engine::Log::setLevel(engine::LogLevel::Off);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t length) {
    if (length == 0) return 0;
    // The order must match the switch below: entry 5 is the size for case 5. A record added to one
    // but not the other would be padded to the wrong length.
    static constexpr size_t exactSizes[] = {
        sizeof(CMD_S_GameStart),     sizeof(CMD_S_OutCard),       sizeof(CMD_S_SendCard),
        sizeof(CMD_S_OperateNotify), sizeof(CMD_S_OperateResult), sizeof(CMD_S_GameEnd),
        sizeof(CMD_S_UserChiHu),     sizeof(CMD_S_GangScore),     sizeof(CMD_S_ChangeBaoPai),
        sizeof(CMD_S_HuaCard),       sizeof(CMD_S_UpdateHua),     sizeof(CMD_S_StatusPlay),
        sizeof(CMD_C_OutCard),       sizeof(CMD_C_OperateCard),   sizeof(CMD_C_XiaoHu)};
    // First byte 0x91 has the top bit set and low bits 17, so 17 % 15 picks case 2 and the payload
    // is resized to CMD_S_SendCard.
    unsigned selector = (input[0] & 0x7F) % std::size(exactSizes);
    std::vector<uint8_t> payload(input + 1, input + length);
    if (input[0] & 0x80) payload.resize(exactSizes[selector], 0);
    // Taken after the resize, which may move the vector's storage.
    const uint8_t* data = payload.data();
    size_t size = payload.size();
    switch (selector) {
        case 0:
            checkRoundTrip(KXMJ::decodeGameStart(data, size), data, size);
            break;
        case 1:
            checkRoundTrip(KXMJ::decodeOutCard(data, size), data, size);
            break;
        case 2:
            checkRoundTrip(KXMJ::decodeSendCard(data, size), data, size);
            break;
        case 3:
            checkRoundTrip(KXMJ::decodeOperateNotify(data, size), data, size);
            break;
        case 4:
            checkRoundTrip(KXMJ::decodeOperateResult(data, size), data, size);
            break;
        case 5: {
            auto end = KXMJ::decodeGameEnd(data, size);
            checkRoundTrip(end, data, size);
            if (end) {
                // The round trip comes first; the counts are then read only if the decoder
                // accepted the payload.
                checkCounts(end->cardCount, 4, 14);
                checkCounts(end->weaveCount, 4, 4);
                if (end->birdCount > 6) std::abort();
            }
            break;
        }
        case 6:
            checkRoundTrip(KXMJ::decodeUserChiHu(data, size), data, size);
            break;
        case 7:
            checkRoundTrip(KXMJ::decodeGangScore(data, size), data, size);
            break;
        case 8:
            checkRoundTrip(KXMJ::decodeChangeBaoPai(data, size), data, size);
            break;
        case 9:
            checkRoundTrip(KXMJ::decodeHuaCard(data, size), data, size);
            break;
        case 10: {
            auto hua = KXMJ::decodeUpdateHua(data, size);
            checkRoundTrip(hua, data, size);
            if (hua) checkCounts(hua->huaCount, 4, 28);
            break;
        }
        case 11: {
            auto play = KXMJ::decodeStatusPlay(data, size);
            checkRoundTrip(play, data, size);
            if (play) {
                checkCounts(play->discardCount, 4, 60);
                checkCounts(play->weaveCount, 4, 4);
                checkCounts(play->huaCount, 4, 28);
                if (play->cardCount > 14) std::abort();
            }
            break;
        }
        case 12:
            checkRoundTrip(KXMJ::decodeClientOutCard(data, size), data, size);
            break;
        case 13:
            checkRoundTrip(KXMJ::decodeClientOperateCard(data, size), data, size);
            break;
        // Selector 14, the last entry of the size table.
        default:
            checkRoundTrip(KXMJ::decodeClientXiaoHu(data, size), data, size);
            break;
    }
    return 0;
}
