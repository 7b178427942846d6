// Decoding and encoding of the mahjong game messages: fields are read and written little-endian at their
// record offsets; a decoder refuses a wrong length or an out-of-range field with one warning in the log.
#include "game/mj/GameMessages.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

#include "engine/ByteOrder.h"
#include "engine/Log.h"
#include "game/mj/GameLogic.h"

namespace KXMJ {
namespace {

// Turns received bytes into message records and records back into bytes. Each decoder checks the
// length first, copies the fields out of the buffer, lets a Validator judge those that have a
// range, and returns the record or an empty optional. Each encodeMessage overload writes the same
// fields at the same offsets into an array of the record's size, without checking them. The
// offsets come from the record types themselves through offsetof, so a change to a record's layout
// changes the wire format in both directions.
template <typename T>
T load(const uint8_t* bytes, size_t offset) {
    if constexpr (sizeof(T) == 1) {
        return static_cast<T>(bytes[offset]);
    } else {
        return engine::loadLE<T>(bytes + offset);
    }
}

// The counterpart of load. One-byte types have no byte order and are written directly; wider ones
// go through engine::storeLE, so the wire bytes do not depend on the machine.
template <typename T>
void store(uint8_t* bytes, size_t offset, T value) {
    if constexpr (sizeof(T) == 1) {
        bytes[offset] = static_cast<uint8_t>(value);
    } else {
        engine::storeLE<T>(bytes + offset, value);
    }
}

// offset is where the meld starts in the message, and the field offsets inside CMD_WeaveItem are
// added to it. The two-byte chair goes through load to get its byte order right.
CMD_WeaveItem loadWeave(const uint8_t* bytes, size_t offset) {
    CMD_WeaveItem weave;
    weave.weaveKind = bytes[offset + offsetof(CMD_WeaveItem, weaveKind)];
    weave.centreCard = bytes[offset + offsetof(CMD_WeaveItem, centreCard)];
    weave.publicCard = bytes[offset + offsetof(CMD_WeaveItem, publicCard)];
    weave.provideChair = load<uint16_t>(bytes, offset + offsetof(CMD_WeaveItem, provideChair));
    return weave;
}

// Must cover the same fields as loadWeave; a field missing on one side would be lost between
// encoding and decoding.
void storeWeave(uint8_t* bytes, size_t offset, const CMD_WeaveItem& weave) {
    bytes[offset + offsetof(CMD_WeaveItem, weaveKind)] = weave.weaveKind;
    bytes[offset + offsetof(CMD_WeaveItem, centreCard)] = weave.centreCard;
    bytes[offset + offsetof(CMD_WeaveItem, publicCard)] = weave.publicCard;
    store<uint16_t>(bytes, offset + offsetof(CMD_WeaveItem, provideChair), weave.provideChair);
}

// Field transfer between a record and its wire bytes, by name; Record, record and bytes are in scope.
// Scalars go through the little-endian helpers, byte arrays are copied, integer arrays go element by element.
#define MJ_READ(field) record.field = load<decltype(record.field)>(bytes, offsetof(Record, field))
// The encoders hold record as a const reference, but decltype of a plain member access yields the
// member's declared type without const, so store gets the bare field type.
#define MJ_WRITE(field) store<decltype(record.field)>(bytes, offsetof(Record, field), record.field)
// sizeof takes in the whole array, two-dimensional ones included. Only for arrays of single bytes,
// since memcpy does no byte-order conversion.
#define MJ_READ_BYTES(field) std::memcpy(record.field, bytes + offsetof(Record, field), sizeof record.field)
// The same limit to single-byte elements holds in this direction.
#define MJ_WRITE_BYTES(field) std::memcpy(bytes + offsetof(Record, field), record.field, sizeof record.field)
// The element count comes from the field's own size and the element type from
// remove_all_extents_t. Fits one-dimensional arrays only, as record.field[i] has to be a single
// number. The macro ends in an open assignment that the semicolon at the place of use completes.
#define MJ_READ_ARRAY(field)                                                   \
    for (size_t i = 0; i < sizeof record.field / sizeof record.field[0]; ++i)  \
    record.field[i] = load<std::remove_all_extents_t<decltype(record.field)>>( \
        bytes, offsetof(Record, field) + i * sizeof record.field[0])
// Writes each element at the offset MJ_READ_ARRAY reads it from: the field's start plus i element
// sizes.
#define MJ_WRITE_ARRAY(field)                                                 \
    for (size_t i = 0; i < sizeof record.field / sizeof record.field[0]; ++i) \
    store<std::remove_all_extents_t<decltype(record.field)>>(                 \
        bytes, offsetof(Record, field) + i * sizeof record.field[0], record.field[i])
// The melds lie chair by chair, four slots each: chair 2, slot 1 is record 2 * 4 + 1 = 9 counted
// from the start of the field. All sixteen are read, whatever the chair's meld count says.
#define MJ_READ_WEAVES(field)                   \
    for (size_t chair = 0; chair < 4; ++chair)  \
        for (size_t slot = 0; slot < 4; ++slot) \
    record.field[chair][slot] =                 \
        loadWeave(bytes, offsetof(Record, field) + (chair * 4 + slot) * sizeof(CMD_WeaveItem))
// Unused slots are written too, so the message keeps its fixed length.
#define MJ_WRITE_WEAVES(field)                                                              \
    for (size_t chair = 0; chair < 4; ++chair)                                              \
        for (size_t slot = 0; slot < 4; ++slot)                                             \
    storeWeave(bytes, offsetof(Record, field) + (chair * 4 + slot) * sizeof(CMD_WeaveItem), \
               record.field[chair][slot])

// Checks the fields of one message; the first failure writes the one log line and every later check fails.
class Validator {
public:
    // kind and number name the message: "sub" and its sub command, or "status" for a scene snapshot.
    Validator(const char* name, const char* kind, unsigned number)
        : m_name(name), m_kind(kind), m_number(number) {}

    // Has to be the first check, before any byte of the message is read. With atLeast a longer
    // message also passes, and the decoder ignores what follows the record.
    bool size(size_t actual, size_t expected, bool atLeast = false) {
        if (actual == expected || (atLeast && actual > expected)) return true;
        return refuse("length %zu, expected %s%zu", actual, atLeast ? "at least " : "", expected);
    }

    // Accepts 0..3, and CHAIR_NONE only where the caller says that a field may name no chair.
    bool chair(const char* field, uint16_t value, bool noneAllowed = false) {
        if (!m_ok) return false;
        if (value < PLAYER_COUNT || (noneAllowed && value == CHAIR_NONE)) return true;
        return refuse("%s: chair %u out of range", field, value);
    }

    // maximum itself is allowed, since it is the number of entries the matching array can hold.
    bool count(const char* field, unsigned value, unsigned maximum) {
        if (!m_ok) return false;
        if (value <= maximum) return true;
        return refuse("%s: count %u above %u", field, value, maximum);
    }

    // Uses the wire rule of isWireCard, so 0 passes and an unused array entry filled with 0 is no
    // error.
    bool card(const char* field, uint8_t value) {
        if (!m_ok) return false;
        if (isWireCard(value)) return true;
        return refuse("%s: card 0x%02X is not a card", field, value);
    }

    // Stops at the first bad entry, so one message gives one log line. Returning m_ok keeps an
    // earlier failure visible even for an empty list.
    bool cards(const char* field, const uint8_t* values, size_t count) {
        for (size_t i = 0; i < count; ++i) {
            if (!card(field, values[i])) return false;
        }
        return m_ok;
    }

    // For fields that may hold one value only; both numbers are logged in hexadecimal.
    bool equals(const char* field, unsigned value, unsigned expected) {
        if (!m_ok) return false;
        if (value == expected) return true;
        return refuse("%s: 0x%02X, expected 0x%02X", field, value, expected);
    }

    // The count is checked before the loop because it bounds the walk through a four-slot array.
    // Only the first count melds are examined, and each needs a real chair as provider. this-> is
    // needed because the parameter count hides the method of the same name.
    bool weaves(const char* field, const CMD_WeaveItem* weaves, uint8_t count) {
        if (!this->count(field, count, WEAVE_MAX)) return false;
        for (uint8_t i = 0; i < count; ++i) {
            if (!card(field, weaves[i].centreCard) || !chair(field, weaves[i].provideChair)) return false;
        }
        return true;
    }

private:
    // Returns false in all cases, so a check can log and fail in one statement. The format
    // attribute counts the hidden this as argument 1, which puts the format string at 2 and its
    // values at 3.
    __attribute__((format(printf, 2, 3))) bool refuse(const char* format, ...) {
        // vsnprintf cuts a longer reason to fit and still ends it with a zero byte.
        char reason[160];
        va_list arguments;
        va_start(arguments, format);
        std::vsnprintf(reason, sizeof reason, format, arguments);
        va_end(arguments);
        engine::Log::writef(engine::LogLevel::Warn, "mahjong %s %u %s dropped: %s", m_kind, m_number, m_name,
                            reason);
        // From here on the field checks return false before they compare anything, which keeps the
        // log to one line per message.
        m_ok = false;
        return false;
    }

    const char* m_name;
    const char* m_kind;
    unsigned m_number;
    bool m_ok = true;
};

// The caller's chain of checks has already run when this is called; here its result only decides
// between the record and an empty optional.
template <typename Record>
std::optional<Record> accepted(const Record& record, bool valid) {
    if (!valid) return std::nullopt;
    return record;
}

}  // namespace

// Accepts 0, each byte above 0x40 (the flowers among them), and the suit and honour cards with
// values 1..9. 0x19 passes, 0x1A fails on its value, and 0x40 fails because its colour is above
// 0x30. This is wider than CGameLogic::IsValidCard, which refuses 0 and flowers, so a decoded card
// still has to pass that test before it indexes a count table.
bool isWireCard(uint8_t card) {
    if (card == 0 || card > 0x40) return true;
    uint8_t value = card & MASK_VALUE;
    return (card & MASK_COLOR) <= 0x30 && value >= 1 && value <= 9;
}

// Both chairs must be real seats; CHAIR_NONE is refused. The whole card array is checked, since
// the message has no separate count for it. The reserved bytes are kept in the record, so encoding
// it again reproduces them.
std::optional<CMD_S_GameStart> decodeGameStart(const void* data, size_t size) {
    using Record = CMD_S_GameStart;
    Validator check("CMD_S_GameStart", "sub", Record::SUB);
    // Until this passes, data may be null or too short; nothing has been read from it yet.
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ_BYTES(reserved0);
    MJ_READ(bankerChair);
    MJ_READ(currentChair);
    MJ_READ(actionMask);
    MJ_READ_BYTES(cardData);
    MJ_READ(leftCardCount);
    MJ_READ(startPhase);
    MJ_READ_BYTES(reserved67);
    MJ_READ(gameType);
    // && runs the checks from left to right and stops at the first failure, so the log names the
    // first bad field in this order.
    return accepted(record, check.chair("banker", record.bankerChair) &&
                                check.chair("current", record.currentChair) &&
                                check.cards("cards", record.cardData, sizeof record.cardData));
}

// The discarding chair must be 0..3.
std::optional<CMD_S_OutCard> decodeOutCard(const void* data, size_t size) {
    using Record = CMD_S_OutCard;
    Validator check("CMD_S_OutCard", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(outCardChair);
    MJ_READ(outCardData);
    return accepted(record,
                    check.chair("chair", record.outCardChair) && check.card("card", record.outCardData));
}

// actionMask and the reserved field are taken over as they come; only the card and the chair have
// a range to check.
std::optional<CMD_S_SendCard> decodeSendCard(const void* data, size_t size) {
    using Record = CMD_S_SendCard;
    Validator check("CMD_S_SendCard", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(cardData);
    MJ_READ(actionMask);
    MJ_READ(currentChair);
    MJ_READ(reserved4);
    return accepted(record, check.card("card", record.cardData) && check.chair("chair", record.currentChair));
}

// The third argument of chair lets resumeChair be CHAIR_NONE, so a receiver must test for that
// before using it as a seat index.
std::optional<CMD_S_OperateNotify> decodeOperateNotify(const void* data, size_t size) {
    using Record = CMD_S_OperateNotify;
    Validator check("CMD_S_OperateNotify", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(resumeChair);
    MJ_READ(actionMask);
    MJ_READ(actionCard);
    return accepted(record,
                    check.chair("chair", record.resumeChair, true) && check.card("card", record.actionCard));
}

// The operating chair must be a real seat, while the provider may be CHAIR_NONE. operateCode is
// passed on unchecked.
std::optional<CMD_S_OperateResult> decodeOperateResult(const void* data, size_t size) {
    using Record = CMD_S_OperateResult;
    Validator check("CMD_S_OperateResult", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(operateChair);
    MJ_READ(provideChair);
    MJ_READ(operateCode);
    MJ_READ(operateCard);
    return accepted(record, check.chair("operator", record.operateChair) &&
                                check.chair("provider", record.provideChair, true) &&
                                check.card("card", record.operateCard));
}

// Byte arrays are copied whole, while scores, rights and chairs go element by element for their
// byte order.
std::optional<CMD_S_GameEnd> decodeGameEnd(const void* data, size_t size) {
    using Record = CMD_S_GameEnd;
    Validator check("CMD_S_GameEnd", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ_BYTES(cardCount);
    MJ_READ_BYTES(cardData);
    MJ_READ_ARRAY(provideChair);
    MJ_READ_ARRAY(chiHuRight);
    MJ_READ_ARRAY(secondRight);
    MJ_READ_ARRAY(secondScore);
    MJ_READ_ARRAY(gameScore);
    MJ_READ_ARRAY(fanCount);
    MJ_READ_BYTES(reserved180);
    MJ_READ_BYTES(weaveCount);
    MJ_READ_WEAVES(weaveItem);
    MJ_READ_BYTES(birdCard);
    MJ_READ(birdCount);
    MJ_READ(reserved365);
    // &cardData[0][0] with the size of the whole array walks all four hands as one list; this
    // works because one card is one byte. Entries behind a hand's count are checked too, so they
    // have to hold 0 or a card.
    bool valid = check.cards("hand", &record.cardData[0][0], sizeof record.cardData) &&
                 check.count("birds", record.birdCount, BIRD_MAX) &&
                 check.cards("birds", record.birdCard, sizeof record.birdCard);
    // valid in the loop condition ends the walk at the first bad chair. HAND_CARD_MAX is the limit
    // the card logic puts on a hand list.
    for (size_t chair = 0; valid && chair < PLAYER_COUNT; ++chair) {
        valid = check.count("hand", record.cardCount[chair], HAND_CARD_MAX) &&
                check.chair("provider", record.provideChair[chair], true) &&
                check.weaves("melds", record.weaveItem[chair], record.weaveCount[chair]);
    }
    return accepted(record, valid);
}

// Unlike in the operate result, the provider has to be a real seat here.
std::optional<CMD_S_UserChiHu> decodeUserChiHu(const void* data, size_t size) {
    using Record = CMD_S_UserChiHu;
    Validator check("CMD_S_UserChiHu", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(chiHuChair);
    MJ_READ(provideChair);
    MJ_READ(chiHuCard);
    MJ_READ(reserved5);
    MJ_READ(chiHuScore);
    MJ_READ(reserved14);
    return accepted(record, check.chair("winner", record.chiHuChair) &&
                                check.chair("provider", record.provideChair) &&
                                check.card("card", record.chiHuCard));
}

// No field is checked beyond the length: each score value is accepted, so the record is returned
// directly.
std::optional<CMD_S_GangScore> decodeGangScore(const void* data, size_t size) {
    using Record = CMD_S_GangScore;
    Validator check("CMD_S_GangScore", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ_BYTES(reserved0);
    MJ_READ_ARRAY(gangScore);
    return record;
}

// The one decoder that passes atLeast to the length check: a longer message is accepted and the
// bytes behind the record are ignored.
std::optional<CMD_S_ChangeBaoPai> decodeChangeBaoPai(const void* data, size_t size) {
    using Record = CMD_S_ChangeBaoPai;
    Validator check("CMD_S_ChangeBaoPai", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record), true)) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(baoCard);
    return accepted(record, check.card("card", record.baoCard));
}

// Flower cards lie above 0x40, which isWireCard lets through.
std::optional<CMD_S_HuaCard> decodeHuaCard(const void* data, size_t size) {
    using Record = CMD_S_HuaCard;
    Validator check("CMD_S_HuaCard", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(huaChair);
    MJ_READ(reserved2);
    MJ_READ(huaCard);
    return accepted(record, check.chair("chair", record.huaChair) && check.card("card", record.huaCard));
}

// The card lists of all chairs are checked to their full length, then each chair's count against
// FLOWER_MAX. A reader should still go by the count, as 0 is a legal entry.
std::optional<CMD_S_UpdateHua> decodeUpdateHua(const void* data, size_t size) {
    using Record = CMD_S_UpdateHua;
    Validator check("CMD_S_UpdateHua", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ_BYTES(huaCount);
    MJ_READ_BYTES(huaCard);
    bool valid = check.cards("flowers", &record.huaCard[0][0], sizeof record.huaCard);
    for (size_t chair = 0; valid && chair < PLAYER_COUNT; ++chair) {
        valid = check.count("flowers", record.huaCount[chair], FLOWER_MAX);
    }
    return accepted(record, valid);
}

// Decodes a scene snapshot, so the Validator is given the kind "status" and the record's STATUS
// number, and a refusal is logged under those.
std::optional<CMD_S_StatusPlay> decodeStatusPlay(const void* data, size_t size) {
    using Record = CMD_S_StatusPlay;
    Validator check("CMD_S_StatusPlay", "status", Record::STATUS);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ_BYTES(reserved0);
    MJ_READ(bankerChair);
    MJ_READ(currentChair);
    MJ_READ(reserved12);
    MJ_READ(actionMask);
    MJ_READ(leftCardCount);
    MJ_READ_BYTES(reserved15);
    MJ_READ(outCardChair);
    MJ_READ(outCardData);
    MJ_READ_BYTES(discardCount);
    MJ_READ_BYTES(discardCard);
    MJ_READ(cardCount);
    MJ_READ_BYTES(cardData);
    MJ_READ(reserved289);
    MJ_READ_BYTES(weaveCount);
    MJ_READ_WEAVES(weaveItem);
    MJ_READ(reserved374);
    MJ_READ_BYTES(huaCount);
    MJ_READ_BYTES(huaCard);
    MJ_READ(gameType);
    // The banker must be a real seat. The current chair and the last discarder may be CHAIR_NONE,
    // so code that indexes by them has to handle that value.
    bool valid = check.chair("banker", record.bankerChair) &&
                 check.chair("current", record.currentChair, true) &&
                 check.chair("last discard", record.outCardChair, true) &&
                 check.card("last discard", record.outCardData) &&
                 check.cards("discards", &record.discardCard[0][0], sizeof record.discardCard) &&
                 check.count("hand", record.cardCount, HAND_CARD_MAX) &&
                 check.cards("hand", record.cardData, sizeof record.cardData) &&
                 check.cards("flowers", &record.huaCard[0][0], sizeof record.huaCard);
    // Runs only if all checks above passed. The discard, meld and flower counts are each held to
    // their limits, so later code can use them as loop bounds for the arrays.
    for (size_t chair = 0; valid && chair < PLAYER_COUNT; ++chair) {
        valid = check.count("discards", record.discardCount[chair], DISCARD_MAX) &&
                check.weaves("melds", record.weaveItem[chair], record.weaveCount[chair]) &&
                check.count("flowers", record.huaCount[chair], FLOWER_MAX);
    }
    return accepted(record, valid);
}

// Checks the form of the card only; whether the player holds it is not known here.
std::optional<CMD_C_OutCard> decodeClientOutCard(const void* data, size_t size) {
    using Record = CMD_C_OutCard;
    Validator check("CMD_C_OutCard", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(cardData);
    return accepted(record, check.card("card", record.cardData));
}

// A card of 0 passes. operateCode is not compared with any list of claims, so the receiver has to
// match it against the actions it offered.
std::optional<CMD_C_OperateCard> decodeClientOperateCard(const void* data, size_t size) {
    using Record = CMD_C_OperateCard;
    Validator check("CMD_C_OperateCard", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(operateCode);
    MJ_READ(operateCard);
    return accepted(record, check.card("card", record.operateCard));
}

// The code must be exactly ACTION_XIAO_HU, 0x20. A value with further bits, such as 0x60, is
// refused.
std::optional<CMD_C_XiaoHu> decodeClientXiaoHu(const void* data, size_t size) {
    using Record = CMD_C_XiaoHu;
    Validator check("CMD_C_XiaoHu", "sub", Record::SUB);
    if (!check.size(size, sizeof(Record))) return std::nullopt;
    const auto* bytes = static_cast<const uint8_t*>(data);
    Record record{};
    MJ_READ(operateCode);
    MJ_READ(operateCard);
    return accepted(record, check.equals("code", record.operateCode, ACTION_XIAO_HU) &&
                                check.card("card", record.operateCard));
}

// The overloads are told apart by the record type alone, and the returned array's size is part of
// its type. Fields are not validated, so a record with a bad chair encodes without complaint and
// is refused only on decoding.
std::array<uint8_t, sizeof(CMD_S_GameStart)> encodeMessage(const CMD_S_GameStart& record) {
    using Record = CMD_S_GameStart;
    // Starts out zeroed, so a byte that no field covers goes out as 0 and not as leftover memory.
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE_BYTES(reserved0);
    MJ_WRITE(bankerChair);
    MJ_WRITE(currentChair);
    MJ_WRITE(actionMask);
    MJ_WRITE_BYTES(cardData);
    MJ_WRITE(leftCardCount);
    MJ_WRITE(startPhase);
    MJ_WRITE_BYTES(reserved67);
    MJ_WRITE(gameType);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_OutCard)> encodeMessage(const CMD_S_OutCard& record) {
    using Record = CMD_S_OutCard;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(outCardChair);
    MJ_WRITE(outCardData);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_SendCard)> encodeMessage(const CMD_S_SendCard& record) {
    using Record = CMD_S_SendCard;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(cardData);
    MJ_WRITE(actionMask);
    MJ_WRITE(currentChair);
    // Reserved fields are sent with the value the record holds; they are not forced to 0.
    MJ_WRITE(reserved4);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_OperateNotify)> encodeMessage(const CMD_S_OperateNotify& record) {
    using Record = CMD_S_OperateNotify;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(resumeChair);
    MJ_WRITE(actionMask);
    MJ_WRITE(actionCard);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_OperateResult)> encodeMessage(const CMD_S_OperateResult& record) {
    using Record = CMD_S_OperateResult;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(operateChair);
    MJ_WRITE(provideChair);
    MJ_WRITE(operateCode);
    MJ_WRITE(operateCard);
    return wire;
}

// Has to name each field that decodeGameEnd reads; one left out would arrive as 0 without any
// error.
std::array<uint8_t, sizeof(CMD_S_GameEnd)> encodeMessage(const CMD_S_GameEnd& record) {
    using Record = CMD_S_GameEnd;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE_BYTES(cardCount);
    MJ_WRITE_BYTES(cardData);
    MJ_WRITE_ARRAY(provideChair);
    MJ_WRITE_ARRAY(chiHuRight);
    MJ_WRITE_ARRAY(secondRight);
    MJ_WRITE_ARRAY(secondScore);
    MJ_WRITE_ARRAY(gameScore);
    MJ_WRITE_ARRAY(fanCount);
    MJ_WRITE_BYTES(reserved180);
    MJ_WRITE_BYTES(weaveCount);
    MJ_WRITE_WEAVES(weaveItem);
    MJ_WRITE_BYTES(birdCard);
    MJ_WRITE(birdCount);
    MJ_WRITE(reserved365);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_UserChiHu)> encodeMessage(const CMD_S_UserChiHu& record) {
    using Record = CMD_S_UserChiHu;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(chiHuChair);
    MJ_WRITE(provideChair);
    MJ_WRITE(chiHuCard);
    MJ_WRITE(reserved5);
    MJ_WRITE(chiHuScore);
    MJ_WRITE(reserved14);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_GangScore)> encodeMessage(const CMD_S_GangScore& record) {
    using Record = CMD_S_GangScore;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE_BYTES(reserved0);
    MJ_WRITE_ARRAY(gangScore);
    return wire;
}

// Writes exactly the record's size, the shortest length decodeChangeBaoPai accepts.
std::array<uint8_t, sizeof(CMD_S_ChangeBaoPai)> encodeMessage(const CMD_S_ChangeBaoPai& record) {
    using Record = CMD_S_ChangeBaoPai;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(baoCard);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_HuaCard)> encodeMessage(const CMD_S_HuaCard& record) {
    using Record = CMD_S_HuaCard;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(huaChair);
    MJ_WRITE(reserved2);
    MJ_WRITE(huaCard);
    return wire;
}

std::array<uint8_t, sizeof(CMD_S_UpdateHua)> encodeMessage(const CMD_S_UpdateHua& record) {
    using Record = CMD_S_UpdateHua;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE_BYTES(huaCount);
    MJ_WRITE_BYTES(huaCard);
    return wire;
}

// The order of these lines does not matter to the wire, as each field goes to its own offset.
// Keeping it equal to the decoder's order makes a missing field easy to spot.
std::array<uint8_t, sizeof(CMD_S_StatusPlay)> encodeMessage(const CMD_S_StatusPlay& record) {
    using Record = CMD_S_StatusPlay;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE_BYTES(reserved0);
    MJ_WRITE(bankerChair);
    MJ_WRITE(currentChair);
    MJ_WRITE(reserved12);
    MJ_WRITE(actionMask);
    MJ_WRITE(leftCardCount);
    MJ_WRITE_BYTES(reserved15);
    MJ_WRITE(outCardChair);
    MJ_WRITE(outCardData);
    MJ_WRITE_BYTES(discardCount);
    MJ_WRITE_BYTES(discardCard);
    MJ_WRITE(cardCount);
    MJ_WRITE_BYTES(cardData);
    MJ_WRITE(reserved289);
    MJ_WRITE_BYTES(weaveCount);
    MJ_WRITE_WEAVES(weaveItem);
    MJ_WRITE(reserved374);
    MJ_WRITE_BYTES(huaCount);
    MJ_WRITE_BYTES(huaCard);
    MJ_WRITE(gameType);
    return wire;
}

std::array<uint8_t, sizeof(CMD_C_OutCard)> encodeMessage(const CMD_C_OutCard& record) {
    using Record = CMD_C_OutCard;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(cardData);
    return wire;
}

std::array<uint8_t, sizeof(CMD_C_OperateCard)> encodeMessage(const CMD_C_OperateCard& record) {
    using Record = CMD_C_OperateCard;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(operateCode);
    MJ_WRITE(operateCard);
    return wire;
}

// Writes whatever operateCode holds; makeXiaoHu supplies the one value that the decoder accepts.
std::array<uint8_t, sizeof(CMD_C_XiaoHu)> encodeMessage(const CMD_C_XiaoHu& record) {
    using Record = CMD_C_XiaoHu;
    std::array<uint8_t, sizeof(Record)> wire{};
    uint8_t* bytes = wire.data();
    MJ_WRITE(operateCode);
    MJ_WRITE(operateCard);
    return wire;
}

// Sets both fields so that the record passes decodeClientXiaoHu: the code is the required 0x20,
// and a card of 0 satisfies isWireCard.
CMD_C_XiaoHu makeXiaoHu() {
    CMD_C_XiaoHu record;
    record.operateCode = ACTION_XIAO_HU;
    record.operateCard = 0;
    return record;
}

#undef MJ_READ
#undef MJ_WRITE
#undef MJ_READ_BYTES
#undef MJ_WRITE_BYTES
#undef MJ_READ_ARRAY
#undef MJ_WRITE_ARRAY
#undef MJ_READ_WEAVES
#undef MJ_WRITE_WEAVES

}  // namespace KXMJ
