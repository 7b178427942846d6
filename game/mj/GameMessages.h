// The mahjong game messages (main command 200): the server's messages, the play snapshot and the client's
// commands as packed little-endian records, with a validating decoder and an encoder for each.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace KXMJ {

constexpr uint16_t CHAIR_NONE = 0xFFFF;

// Server to client, with their record sizes.
constexpr uint16_t SUB_S_GAME_START = 100;      // CMD_S_GameStart, 184
constexpr uint16_t SUB_S_OUT_CARD = 101;        // CMD_S_OutCard, 3
constexpr uint16_t SUB_S_SEND_CARD = 102;       // CMD_S_SendCard, 5
constexpr uint16_t SUB_S_OPERATE_NOTIFY = 104;  // CMD_S_OperateNotify, 4
constexpr uint16_t SUB_S_OPERATE_RESULT = 105;  // CMD_S_OperateResult, 6
constexpr uint16_t SUB_S_GAME_END = 106;        // CMD_S_GameEnd, 366
constexpr uint16_t SUB_S_TRUSTEE = 107;         // any payload; accepted and ignored
constexpr uint16_t SUB_S_USER_CHI_HU = 108;     // CMD_S_UserChiHu, 15
constexpr uint16_t SUB_S_GANG_SCORE = 110;      // CMD_S_GangScore, 35
constexpr uint16_t SUB_S_CHANGE_BAO_PAI = 111;  // CMD_S_ChangeBaoPai, at least 1
constexpr uint16_t SUB_S_HUA_CARD = 112;        // CMD_S_HuaCard, 4
constexpr uint16_t SUB_S_UPDATE_HUA = 113;      // CMD_S_UpdateHua, 116

// Client to server.
constexpr uint16_t SUB_C_OUT_CARD = 1;      // CMD_C_OutCard, 1
constexpr uint16_t SUB_C_OPERATE_CARD = 3;  // CMD_C_OperateCard, 2
constexpr uint16_t SUB_C_XIAO_HU = 5;       // CMD_C_XiaoHu, 2

// Game status of a scene snapshot: free (any payload, content ignored) and playing (CMD_S_StatusPlay, 492).
constexpr uint8_t GAME_STATUS_FREE = 0;
constexpr uint8_t GAME_STATUS_PLAY = 101;

constexpr size_t GAME_START_CARD_COUNT = 56;
constexpr size_t DISCARD_MAX = 60;
constexpr size_t FLOWER_MAX = 28;
constexpr size_t BIRD_MAX = 6;

// A card byte as it may appear on the wire: 0, a suit card, an honour, or a flower (above 0x40).
bool isWireCard(uint8_t card);

}  // namespace KXMJ

// Packed records: a multi-byte field may sit at an odd offset, so read it by value (copy it before handing it
// to anything that takes a reference, such as std::min or a test assertion).
#pragma pack(push, 1)

// A meld: 5 bytes.
struct CMD_WeaveItem {
    uint8_t weaveKind;      // 0x01, 0x02, 0x04 chi, 0x08 peng, 0x10 gang
    uint8_t centreCard;     // for a chi the claimed card
    uint8_t publicCard;     // 1 face up, 0 for a concealed gang
    uint16_t provideChair;  // the owner itself for a concealed gang
};

struct CMD_S_GameStart {
    static constexpr uint16_t SUB = KXMJ::SUB_S_GAME_START;
    uint8_t reserved0[4];
    uint16_t bankerChair;
    uint16_t currentChair;  // the first to act
    uint8_t actionMask;
    uint8_t cardData[KXMJ::GAME_START_CARD_COUNT];  // the first 13 are the local player's hand
    uint8_t leftCardCount;
    uint8_t startPhase;  // 1: the table waits (state 2), otherwise it plays (state 3)
    uint8_t reserved67[116];
    uint8_t gameType;  // 0 bird-card mode, 1 flower mode
};

struct CMD_S_OutCard {
    static constexpr uint16_t SUB = KXMJ::SUB_S_OUT_CARD;
    uint16_t outCardChair;
    uint8_t outCardData;
};

struct CMD_S_SendCard {
    static constexpr uint16_t SUB = KXMJ::SUB_S_SEND_CARD;
    uint8_t cardData;  // 0 when nothing is drawn
    uint8_t actionMask;
    uint16_t currentChair;  // the drawer
    uint8_t reserved4;
};

struct CMD_S_OperateNotify {
    static constexpr uint16_t SUB = KXMJ::SUB_S_OPERATE_NOTIFY;
    uint16_t resumeChair;
    uint8_t actionMask;
    uint8_t actionCard;
};

struct CMD_S_OperateResult {
    static constexpr uint16_t SUB = KXMJ::SUB_S_OPERATE_RESULT;
    uint16_t operateChair;
    uint16_t provideChair;  // the operator itself for a concealed gang and a ready hand; CHAIR_NONE for none
    uint8_t operateCode;    // chi bits, 0x08 peng, 0x10 gang, 0x11 ready hand
    uint8_t operateCard;    // for a ready hand: the bao card
};

struct CMD_S_GameEnd {
    static constexpr uint16_t SUB = KXMJ::SUB_S_GAME_END;
    uint8_t cardCount[4];
    uint8_t cardData[4][14];
    uint16_t provideChair[4];  // the chair itself for a self-drawn win; CHAIR_NONE for a chair without a win
    uint32_t chiHuRight[4];
    uint32_t secondRight[4];
    int64_t secondScore[4];  // when positive, the second right word is listed
    int64_t gameScore[4];    // when positive, the win rights are listed
    int32_t fanCount[4];
    uint8_t reserved180[94];
    uint8_t weaveCount[4];
    CMD_WeaveItem weaveItem[4][4];
    uint8_t birdCard[KXMJ::BIRD_MAX];
    uint8_t birdCount;
    uint8_t reserved365;
};

struct CMD_S_UserChiHu {
    static constexpr uint16_t SUB = KXMJ::SUB_S_USER_CHI_HU;
    uint16_t chiHuChair;
    uint16_t provideChair;  // the winner itself for a self-drawn win, otherwise the discarder
    uint8_t chiHuCard;
    uint8_t reserved5;
    int64_t chiHuScore;
    uint8_t reserved14;
};

struct CMD_S_GangScore {
    static constexpr uint16_t SUB = KXMJ::SUB_S_GANG_SCORE;
    uint8_t reserved0[3];
    int64_t gangScore[4];  // by chair; the client shows the low 32 bits
};

struct CMD_S_ChangeBaoPai {
    static constexpr uint16_t SUB = KXMJ::SUB_S_CHANGE_BAO_PAI;
    uint8_t baoCard;
};

struct CMD_S_HuaCard {
    static constexpr uint16_t SUB = KXMJ::SUB_S_HUA_CARD;
    uint16_t huaChair;
    uint8_t reserved2;
    uint8_t huaCard;
};

struct CMD_S_UpdateHua {
    static constexpr uint16_t SUB = KXMJ::SUB_S_UPDATE_HUA;
    uint8_t huaCount[4];
    uint8_t huaCard[4][KXMJ::FLOWER_MAX];  // a chair's flowers in order, 0 fills the rest
};

struct CMD_S_StatusPlay {
    static constexpr uint8_t STATUS = KXMJ::GAME_STATUS_PLAY;
    uint8_t reserved0[8];
    uint16_t bankerChair;
    uint16_t currentChair;  // CHAIR_NONE when nobody is to discard
    uint8_t reserved12;
    uint8_t actionMask;
    uint8_t leftCardCount;
    uint8_t reserved15[12];
    uint16_t outCardChair;  // the last discard; CHAIR_NONE when none
    uint8_t outCardData;    // 0 when none
    uint8_t discardCount[4];
    uint8_t discardCard[4][KXMJ::DISCARD_MAX];  // oldest first
    uint8_t cardCount;
    uint8_t cardData[14];
    uint8_t reserved289;
    uint8_t weaveCount[4];
    CMD_WeaveItem weaveItem[4][4];
    uint8_t reserved374;
    uint8_t huaCount[4];
    uint8_t huaCard[4][KXMJ::FLOWER_MAX];
    uint8_t gameType;
};

struct CMD_C_OutCard {
    static constexpr uint16_t SUB = KXMJ::SUB_C_OUT_CARD;
    uint8_t cardData;  // a flower is laid out with the same command
};

struct CMD_C_OperateCard {
    static constexpr uint16_t SUB = KXMJ::SUB_C_OPERATE_CARD;
    uint8_t operateCode;
    uint8_t operateCard;  // a gang card of the player's own turn, otherwise 0
};

struct CMD_C_XiaoHu {
    static constexpr uint16_t SUB = KXMJ::SUB_C_XIAO_HU;
    uint8_t operateCode;  // always ACTION_XIAO_HU
    uint8_t operateCard;  // always 0
};

#pragma pack(pop)

static_assert(sizeof(CMD_WeaveItem) == 5);
static_assert(offsetof(CMD_WeaveItem, weaveKind) == 0 && offsetof(CMD_WeaveItem, centreCard) == 1 &&
              offsetof(CMD_WeaveItem, publicCard) == 2 && offsetof(CMD_WeaveItem, provideChair) == 3);

static_assert(sizeof(CMD_S_GameStart) == 184);
static_assert(offsetof(CMD_S_GameStart, bankerChair) == 4 && offsetof(CMD_S_GameStart, currentChair) == 6 &&
              offsetof(CMD_S_GameStart, actionMask) == 8 && offsetof(CMD_S_GameStart, cardData) == 9 &&
              offsetof(CMD_S_GameStart, leftCardCount) == 65 && offsetof(CMD_S_GameStart, startPhase) == 66 &&
              offsetof(CMD_S_GameStart, reserved67) == 67 && offsetof(CMD_S_GameStart, gameType) == 183);

static_assert(sizeof(CMD_S_OutCard) == 3);
static_assert(offsetof(CMD_S_OutCard, outCardChair) == 0 && offsetof(CMD_S_OutCard, outCardData) == 2);

static_assert(sizeof(CMD_S_SendCard) == 5);
static_assert(offsetof(CMD_S_SendCard, cardData) == 0 && offsetof(CMD_S_SendCard, actionMask) == 1 &&
              offsetof(CMD_S_SendCard, currentChair) == 2 && offsetof(CMD_S_SendCard, reserved4) == 4);

static_assert(sizeof(CMD_S_OperateNotify) == 4);
static_assert(offsetof(CMD_S_OperateNotify, resumeChair) == 0 &&
              offsetof(CMD_S_OperateNotify, actionMask) == 2 &&
              offsetof(CMD_S_OperateNotify, actionCard) == 3);

static_assert(sizeof(CMD_S_OperateResult) == 6);
static_assert(offsetof(CMD_S_OperateResult, operateChair) == 0 &&
              offsetof(CMD_S_OperateResult, provideChair) == 2 &&
              offsetof(CMD_S_OperateResult, operateCode) == 4 &&
              offsetof(CMD_S_OperateResult, operateCard) == 5);

static_assert(sizeof(CMD_S_GameEnd) == 366);
static_assert(offsetof(CMD_S_GameEnd, cardCount) == 0 && offsetof(CMD_S_GameEnd, cardData) == 4 &&
              offsetof(CMD_S_GameEnd, provideChair) == 60 && offsetof(CMD_S_GameEnd, chiHuRight) == 68 &&
              offsetof(CMD_S_GameEnd, secondRight) == 84 && offsetof(CMD_S_GameEnd, secondScore) == 100 &&
              offsetof(CMD_S_GameEnd, gameScore) == 132 && offsetof(CMD_S_GameEnd, fanCount) == 164 &&
              offsetof(CMD_S_GameEnd, reserved180) == 180 && offsetof(CMD_S_GameEnd, weaveCount) == 274 &&
              offsetof(CMD_S_GameEnd, weaveItem) == 278 && offsetof(CMD_S_GameEnd, birdCard) == 358 &&
              offsetof(CMD_S_GameEnd, birdCount) == 364 && offsetof(CMD_S_GameEnd, reserved365) == 365);

static_assert(sizeof(CMD_S_UserChiHu) == 15);
static_assert(offsetof(CMD_S_UserChiHu, chiHuChair) == 0 && offsetof(CMD_S_UserChiHu, provideChair) == 2 &&
              offsetof(CMD_S_UserChiHu, chiHuCard) == 4 && offsetof(CMD_S_UserChiHu, reserved5) == 5 &&
              offsetof(CMD_S_UserChiHu, chiHuScore) == 6 && offsetof(CMD_S_UserChiHu, reserved14) == 14);

static_assert(sizeof(CMD_S_GangScore) == 35);
static_assert(offsetof(CMD_S_GangScore, gangScore) == 3);

static_assert(sizeof(CMD_S_ChangeBaoPai) == 1);

static_assert(sizeof(CMD_S_HuaCard) == 4);
static_assert(offsetof(CMD_S_HuaCard, huaChair) == 0 && offsetof(CMD_S_HuaCard, reserved2) == 2 &&
              offsetof(CMD_S_HuaCard, huaCard) == 3);

static_assert(sizeof(CMD_S_UpdateHua) == 116);
static_assert(offsetof(CMD_S_UpdateHua, huaCount) == 0 && offsetof(CMD_S_UpdateHua, huaCard) == 4);

static_assert(sizeof(CMD_S_StatusPlay) == 492);
static_assert(offsetof(CMD_S_StatusPlay, bankerChair) == 8 &&
              offsetof(CMD_S_StatusPlay, currentChair) == 10 &&
              offsetof(CMD_S_StatusPlay, reserved12) == 12 && offsetof(CMD_S_StatusPlay, actionMask) == 13 &&
              offsetof(CMD_S_StatusPlay, leftCardCount) == 14 &&
              offsetof(CMD_S_StatusPlay, reserved15) == 15 &&
              offsetof(CMD_S_StatusPlay, outCardChair) == 27 &&
              offsetof(CMD_S_StatusPlay, outCardData) == 29 &&
              offsetof(CMD_S_StatusPlay, discardCount) == 30 &&
              offsetof(CMD_S_StatusPlay, discardCard) == 34 && offsetof(CMD_S_StatusPlay, cardCount) == 274 &&
              offsetof(CMD_S_StatusPlay, cardData) == 275 && offsetof(CMD_S_StatusPlay, reserved289) == 289 &&
              offsetof(CMD_S_StatusPlay, weaveCount) == 290 && offsetof(CMD_S_StatusPlay, weaveItem) == 294 &&
              offsetof(CMD_S_StatusPlay, reserved374) == 374 && offsetof(CMD_S_StatusPlay, huaCount) == 375 &&
              offsetof(CMD_S_StatusPlay, huaCard) == 379 && offsetof(CMD_S_StatusPlay, gameType) == 491);

static_assert(sizeof(CMD_C_OutCard) == 1);
static_assert(sizeof(CMD_C_OperateCard) == 2);
static_assert(offsetof(CMD_C_OperateCard, operateCode) == 0 && offsetof(CMD_C_OperateCard, operateCard) == 1);
static_assert(sizeof(CMD_C_XiaoHu) == 2);
static_assert(offsetof(CMD_C_XiaoHu, operateCode) == 0 && offsetof(CMD_C_XiaoHu, operateCard) == 1);

namespace KXMJ {

// Decoders: each checks the payload length (exactly the record's size; CMD_S_ChangeBaoPai at least 1 byte)
// and the fields, and returns the record read field by field, or nothing after one warning in the log.
// The checks: chairs below 4 (CHAIR_NONE too where the record documents it: the notify's chair, an operate
// result's provider, the game end's providers, the snapshot's current and last-discard chairs), hand counts
// at most 14, meld counts at most 4, discard counts at most 60, flower counts at most 28, bird counts at most
// 6, every card byte passing isWireCard, and every meld within its chair's count with a valid provider chair.
// Meld slots behind the count are carried through unchecked. The trustee message (sub 107) and the free
// snapshot (status 0) carry nothing the client reads: any payload is accepted, so they have no decoder.
std::optional<CMD_S_GameStart> decodeGameStart(const void* data, size_t size);
std::optional<CMD_S_OutCard> decodeOutCard(const void* data, size_t size);
std::optional<CMD_S_SendCard> decodeSendCard(const void* data, size_t size);
std::optional<CMD_S_OperateNotify> decodeOperateNotify(const void* data, size_t size);
std::optional<CMD_S_OperateResult> decodeOperateResult(const void* data, size_t size);
std::optional<CMD_S_GameEnd> decodeGameEnd(const void* data, size_t size);
std::optional<CMD_S_UserChiHu> decodeUserChiHu(const void* data, size_t size);
std::optional<CMD_S_GangScore> decodeGangScore(const void* data, size_t size);
std::optional<CMD_S_ChangeBaoPai> decodeChangeBaoPai(const void* data, size_t size);
std::optional<CMD_S_HuaCard> decodeHuaCard(const void* data, size_t size);
std::optional<CMD_S_UpdateHua> decodeUpdateHua(const void* data, size_t size);
std::optional<CMD_S_StatusPlay> decodeStatusPlay(const void* data, size_t size);

// The client's commands, for the bundled game server; the same policy (exact size, wire cards).
std::optional<CMD_C_OutCard> decodeClientOutCard(const void* data, size_t size);
std::optional<CMD_C_OperateCard> decodeClientOperateCard(const void* data, size_t size);
std::optional<CMD_C_XiaoHu> decodeClientXiaoHu(const void* data, size_t size);

// Encoders: the exact wire bytes of a record, fields written little-endian. The trustee message and the free
// snapshot are sent with an empty payload.
std::array<uint8_t, sizeof(CMD_S_GameStart)> encodeMessage(const CMD_S_GameStart& record);
std::array<uint8_t, sizeof(CMD_S_OutCard)> encodeMessage(const CMD_S_OutCard& record);
std::array<uint8_t, sizeof(CMD_S_SendCard)> encodeMessage(const CMD_S_SendCard& record);
std::array<uint8_t, sizeof(CMD_S_OperateNotify)> encodeMessage(const CMD_S_OperateNotify& record);
std::array<uint8_t, sizeof(CMD_S_OperateResult)> encodeMessage(const CMD_S_OperateResult& record);
std::array<uint8_t, sizeof(CMD_S_GameEnd)> encodeMessage(const CMD_S_GameEnd& record);
std::array<uint8_t, sizeof(CMD_S_UserChiHu)> encodeMessage(const CMD_S_UserChiHu& record);
std::array<uint8_t, sizeof(CMD_S_GangScore)> encodeMessage(const CMD_S_GangScore& record);
std::array<uint8_t, sizeof(CMD_S_ChangeBaoPai)> encodeMessage(const CMD_S_ChangeBaoPai& record);
std::array<uint8_t, sizeof(CMD_S_HuaCard)> encodeMessage(const CMD_S_HuaCard& record);
std::array<uint8_t, sizeof(CMD_S_UpdateHua)> encodeMessage(const CMD_S_UpdateHua& record);
std::array<uint8_t, sizeof(CMD_S_StatusPlay)> encodeMessage(const CMD_S_StatusPlay& record);
std::array<uint8_t, sizeof(CMD_C_OutCard)> encodeMessage(const CMD_C_OutCard& record);
std::array<uint8_t, sizeof(CMD_C_OperateCard)> encodeMessage(const CMD_C_OperateCard& record);
std::array<uint8_t, sizeof(CMD_C_XiaoHu)> encodeMessage(const CMD_C_XiaoHu& record);

// The fixed small-win command: code 0x20, card 0.
CMD_C_XiaoHu makeXiaoHu();

}  // namespace KXMJ
