// Game messages: each example is laid out by hand from the record offsets, decoded, checked field by field
// and encoded back byte for byte; every decoder refuses wrong lengths and out-of-range fields with one log
// line.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include "game/mj/GameMessages.h"
#include "tests/game/mj/LogCapture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Multi-byte fields of the packed records may sit at odd offsets: they are compared by value, never bound to
// a reference.
template <typename T>
T copyOf(T value) {
    // Taking the argument by value makes the read from the packed field happen at the call, so the
    // gtest macros, which take operands by reference, bind to an aligned temporary.
    return value;
}

// A payload written at explicit offsets, little-endian, independent of the record structs.
class Wire {
public:
    // Every byte starts at zero, so a slot an example does not write reads as card 0, count 0 or
    // chair 0. Several examples rely on this for unused card and meld slots.
    explicit Wire(size_t size) : m_bytes(size, 0) {}
    Wire& u8(size_t offset, uint8_t value) {
        // at() throws when an offset lies outside the payload, so a wrong offset in an example
        // fails the test instead of writing past the buffer.
        m_bytes.at(offset) = value;
        return *this;
    }
    Wire& u16(size_t offset, uint16_t value) { return integer(offset, value, 2); }
    Wire& u32(size_t offset, uint32_t value) { return integer(offset, value, 4); }
    // The conversion to unsigned keeps the two's complement pattern: -1 becomes 0xFFFFFFFF and
    // goes out as four FF bytes.
    Wire& i32(size_t offset, int32_t value) { return integer(offset, static_cast<uint32_t>(value), 4); }
    // -10 becomes 0xFFFFFFFFFFFFFFF6 here, written as F6 followed by seven FF bytes.
    Wire& i64(size_t offset, int64_t value) { return integer(offset, static_cast<uint64_t>(value), 8); }
    Wire& bytes(size_t offset, const Bytes& values) {
        for (size_t i = 0; i < values.size(); ++i) m_bytes.at(offset + i) = values[i];
        return *this;
    }
    // Distinct non-zero filler for bytes the client does not read, so a lost byte shows in the round trip.
    Wire& filler(size_t offset, size_t count, uint8_t seed) {
        // The step of 7 shares no factor with 256, so no value repeats within a run of up to 256
        // bytes and a shifted or swapped byte shows as well. Seed 0xD0 with count 4 gives D1, D8,
        // DF, E6.
        for (size_t i = 0; i < count; ++i) m_bytes.at(offset + i) = static_cast<uint8_t>(seed + i * 7 + 1);
        return *this;
    }
    // One meld takes five bytes with no padding: three single bytes, then the provider's chair at
    // offset + 3. Consecutive melds are therefore 5 apart, and the provider often lands on an odd
    // offset.
    Wire& weave(size_t offset, uint8_t kind, uint8_t centre, uint8_t shown, uint16_t provider) {
        return u8(offset, kind).u8(offset + 1, centre).u8(offset + 2, shown).u16(offset + 3, provider);
    }
    const Bytes& data() const { return m_bytes; }

private:
    // Writes the lowest byte first whatever the host's byte order: 0x1234 with width 2 gives 34
    // 12. Bits above the given width are dropped, which is what lets all the integer setters share
    // one 64-bit parameter.
    Wire& integer(size_t offset, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) m_bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        return *this;
    }
    Bytes m_bytes;
};

// The cards fill offsets 9 to 64, 56 slots in a row, so slot n sits at 9 + n: the 0x51 at offset
// 22 is slot 13 and the 0x45 at offset 64 is slot 55, the last. Marking both ends exposes a card
// array that is shifted or too short.
Bytes gameStartExample() {
    Wire wire(184);
    wire.filler(0, 4, 0xD0).u16(4, 2).u16(6, 3).u8(8, 0x18);
    wire.bytes(9, {0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x35, 0x39, 0x09});
    wire.bytes(22, {0x51, 0x00, 0x29, 0x19});
    // The filler covers 67 to 182 and stops just before the final byte at 183, which is a field of
    // its own.
    wire.u8(64, 0x45).u8(65, 55).u8(66, 1).filler(67, 116, 0x40).u8(183, 1);
    return wire.data();
}

Bytes outCardExample() {
    return Wire(3).u16(0, 1).u8(2, 0x29).data();
}

// The chair follows the two single-byte fields here, at offset 2. The last byte, 0x7E, is not
// checked by the field tests, so only the round trip notices if it gets lost.
Bytes sendCardExample() {
    return Wire(5).u8(0, 0x13).u8(1, 0x50).u16(2, 2).u8(4, 0x7E).data();
}

Bytes operateNotifyExample() {
    return Wire(4).u16(0, 1).u8(2, 0x18).u8(3, 0x07).data();
}

Bytes operateResultExample() {
    return Wire(6).u16(0, 3).u16(2, 1).u8(4, 0x08).u8(5, 0x26).data();
}

// The per-chair arrays follow one another: counts at 0, hands of 14 slots at 4, 18, 32 and 46,
// providers at 60, two sets of 32-bit masks at 68 and 84, two sets of 64-bit scores at 100 and
// 132, 32-bit fan counts at 164. After 94 filler bytes come the meld counts at 274, sixteen melds
// of 5 bytes at 278, six bird slots at 358 and their count at 364.
Bytes gameEndExample() {
    Wire wire(366);
    // Chairs 1 and 2 count 13 and 10 cards but have only three and one written below. The zeros
    // within the count are still accepted, because 0 is a valid card value meaning no card.
    wire.bytes(0, {14, 13, 10, 1});
    wire.bytes(4, {0x01, 0x01, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x09, 0x09, 0x05});
    wire.bytes(18, {0x11, 0x11, 0x12});
    wire.bytes(32, {0x21});
    wire.bytes(46, {0x39});
    // Chair 2 carries 0xFFFF, which the decoder must accept as no provider, next to chairs that
    // name a real one.
    wire.u16(60, 0).u16(62, 0).u16(64, 0xFFFF).u16(66, 0);
    wire.u32(68, 0x01000001).u32(72, 0).u32(76, 0x00080000).u32(80, 0);
    wire.u32(84, 0x00000002).u32(88, 0).u32(92, 0).u32(96, 0x0F000000);
    // A positive, a negative and zero values in the same array show both a lost sign and a slot
    // read from the wrong chair.
    wire.i64(100, 5).i64(108, 0).i64(116, -5).i64(124, 0);
    wire.i64(132, 30).i64(140, -10).i64(148, -10).i64(156, -10);
    wire.i32(164, 3).i32(168, 0).i32(172, -1).i32(176, 0);
    wire.filler(180, 94, 0x11);
    // These counts decide which melds get checked: none for chair 0, one for chair 1, all four for
    // chair 2.
    wire.bytes(274, {0, 1, 4, 0});
    // A meld's offset is 278 + (chair * 4 + slot) * 5, so this one is at 293. Its centre card and
    // provider would be refused within the count.
    wire.weave(278 + (0 * 4 + 3) * 5, 0xEE, 0xFF, 0x77, 0x1234);  // behind chair 0's count: carried through
    wire.weave(278 + (1 * 4 + 0) * 5, 0x08, 0x15, 1, 2);
    wire.weave(278 + (2 * 4 + 0) * 5, 0x01, 0x21, 1, 1);
    wire.weave(278 + (2 * 4 + 1) * 5, 0x02, 0x25, 1, 1);
    wire.weave(278 + (2 * 4 + 2) * 5, 0x10, 0x31, 0, 2);
    wire.weave(278 + (2 * 4 + 3) * 5, 0x04, 0x29, 1, 3);
    // Three of the six bird slots are used and the count follows the whole array, not the used
    // part, so it stays at 364 however many birds there are.
    wire.bytes(358, {0x01, 0x15, 0x29, 0, 0, 0}).u8(364, 3).u8(365, 0x5A);
    return wire.data();
}

// The score starts at offset 6, straight after the single bytes at 4 and 5, so it is not aligned
// for a 64-bit value.
Bytes userChiHuExample() {
    return Wire(15).u16(0, 2).u16(2, 0).u8(4, 0x19).u8(5, 0x33).i64(6, 24).u8(14, 0x44).data();
}

// Three leading bytes push the four 64-bit scores to the odd offsets 3, 11, 19 and 27.
Bytes gangScoreExample() {
    return Wire(35).filler(0, 3, 0).i64(3, 6).i64(11, -2).i64(19, -2).i64(27, -2).data();
}

Bytes changeBaoPaiExample() {
    return Wire(1).u8(0, 0x27).data();
}

Bytes huaCardExample() {
    return Wire(4).u16(0, 3).u8(2, 0x09).u8(3, 0x52).data();
}

// After four counts, each chair has 28 slots whatever its count, so chair c starts at 4 + c * 28
// and the total is 4 + 4 * 28 = 116. Chair 3 is full, with cards 0x41 to 0x5C ending on the last
// byte.
Bytes updateHuaExample() {
    Wire wire(116);
    wire.bytes(0, {2, 0, 1, 28});
    wire.bytes(4, {0x51, 0x53});
    wire.bytes(4 + 2 * 28, {0x58});
    for (size_t i = 0; i < 28; ++i) wire.u8(4 + 3 * 28 + i, static_cast<uint8_t>(0x41 + i));
    return wire.data();
}

// The fixed-size arrays give the offsets: discards run from 34 for 4 * 60 bytes up to the hand
// count at 274, the hand's 14 slots fill 275 to 288, melds run from 294 for 80 bytes to 374, and
// flowers from 379 for 4 * 28 bytes to the final byte at 491.
Bytes statusPlayExample() {
    Wire wire(492);
    wire.filler(0, 8, 0x80).u16(8, 1).u16(10, 0xFFFF).u8(12, 0x0C).u8(13, 0x08).u8(14, 40);
    wire.filler(15, 12, 0x20).u16(27, 2).u8(29, 0x17);
    wire.bytes(30, {3, 0, 60, 1});
    wire.bytes(34, {0x01, 0x31, 0x55});
    // The remainder keeps the cards within 0x11 to 0x19, since 0x1A is no valid card. Chair 2's
    // pile is filled to its limit of 60, so chair 3's first card at offset 214 would show an
    // overrun or a wrong row length.
    for (size_t i = 0; i < 60; ++i) wire.u8(34 + 2 * 60 + i, static_cast<uint8_t>(0x11 + i % 9));
    wire.u8(34 + 3 * 60, 0x17);
    wire.u8(274, 10).bytes(275, {0x02, 0x03, 0x04, 0x12, 0x13, 0x14, 0x22, 0x23, 0x24, 0x39}).u8(289, 0x99);
    wire.bytes(290, {1, 0, 0, 0}).weave(294, 0x01, 0x03, 1, 3);
    wire.u8(374, 0x74).bytes(375, {1, 0, 0, 0}).u8(379, 0x51).u8(491, 1);
    return wire.data();
}

// A change to a valid payload: the low width bytes of value replace those at offset, lowest first.
// The label only appears in failure messages.
struct Mutation {
    const char* what;
    size_t offset;
    size_t width;
    uint64_t value;
};

// The payload is taken by value, so the caller's bytes stay as they were and calls can be nested
// to put two faults into one message.
Bytes mutated(Bytes bytes, const Mutation& mutation) {
    for (size_t i = 0; i < mutation.width; ++i)
        bytes.at(mutation.offset + i) = static_cast<uint8_t>(mutation.value >> (8 * i));
    return bytes;
}

// One server message (or client command) under test: its example, its decoder re-encoding what it accepted,
// and the field values it must refuse or still accept.
struct MessageCase {
    // Must match the name the decoder puts in its log line, because the tests search the line for
    // it.
    const char* name;
    // Written as a number, not taken from a sizeof, so that a change to the record's layout cannot
    // silently change the expected length.
    size_t size;
    // True when trailing bytes are tolerated; the test for wrong lengths expects a refusal
    // otherwise.
    bool longerAccepted;
    std::function<Bytes()> example;
    // An empty result means the decoder refused the payload.
    std::function<std::optional<Bytes>(const Bytes&)> decodeAndEncode;
    // Each entry is applied alone to a fresh example, so the refusal can only come from that one
    // field.
    std::vector<Mutation> refused;
    // Values at the edge of what is allowed; they must also survive encoding unchanged.
    std::vector<Mutation> accepted;
};

// Taking the decoder as a template argument gives every message a plain function of the same
// signature, whatever its record type, so all of them fit into one table.
template <auto Decode>
std::optional<Bytes> decodeAndEncode(const Bytes& payload) {
    auto record = Decode(payload.data(), payload.size());
    if (!record) return std::nullopt;
    // The overload or instance of encodeMessage follows from the record type, and its result is
    // copied into a vector so the cases can be compared alike.
    auto wire = KXMJ::encodeMessage(*record);
    return Bytes(wire.begin(), wire.end());
}

// Each mutation reads label, offset, width, value; {"banker 4", 4, 2, 4} writes chair 4 as two
// bytes at offset 4. Sums such as 278 + 55 + 3 are meld offsets: slot 2 * 4 + 3 = 11 starts 55
// bytes in, and its provider is 3 further. An empty list means there is no such value to try:
// CMD_S_GangScore holds only scores, and every score is valid.
const std::vector<MessageCase>& messageCases() {
    // Built once and shared by all tests, which only read it. Two pairs mark rules that are easy
    // to break. A bad card behind a hand's count is refused (offset 59, chair 3 holding one card),
    // while a meld behind its count is left unchecked. And 0xFFFF is accepted as provider in the
    // game end and operate result messages, but refused for a meld inside its count and for a win.
    static const std::vector<MessageCase> cases = {
        {"CMD_S_GameStart",
         184,
         false,
         gameStartExample,
         decodeAndEncode<KXMJ::decodeGameStart>,
         {{"banker 4", 4, 2, 4},
          {"banker none", 4, 2, 0xFFFF},
          {"current 4", 6, 2, 4},
          {"first card", 9, 1, 0x0A},
          {"last card", 64, 1, 0x40},
          {"middle card", 30, 1, 0x1F}},
         {{"flower card", 9, 1, 0x41}, {"current 0", 6, 2, 0}, {"phase 2", 66, 1, 2}}},
        {"CMD_S_OutCard",
         3,
         false,
         outCardExample,
         decodeAndEncode<KXMJ::decodeOutCard>,
         {{"chair 4", 0, 2, 4}, {"chair none", 0, 2, 0xFFFF}, {"card", 2, 1, 0x3A}},
         {{"flower", 2, 1, 0x55}, {"chair 3", 0, 2, 3}}},
        {"CMD_S_SendCard",
         5,
         false,
         sendCardExample,
         decodeAndEncode<KXMJ::decodeSendCard>,
         {{"chair none", 2, 2, 0xFFFF}, {"chair 4", 2, 2, 4}, {"card", 0, 1, 0x20}},
         {{"no card", 0, 1, 0}, {"flower", 0, 1, 0x45}}},
        {"CMD_S_OperateNotify",
         4,
         false,
         operateNotifyExample,
         decodeAndEncode<KXMJ::decodeOperateNotify>,
         {{"chair 4", 0, 2, 4}, {"card", 3, 1, 0x1A}},
         {{"chair none", 0, 2, 0xFFFF}, {"no card", 3, 1, 0}}},
        {"CMD_S_OperateResult",
         6,
         false,
         operateResultExample,
         decodeAndEncode<KXMJ::decodeOperateResult>,
         {{"operator none", 0, 2, 0xFFFF},
          {"operator 4", 0, 2, 4},
          {"provider 4", 2, 2, 4},
          {"card", 5, 1, 0x0B}},
         {{"provider none", 2, 2, 0xFFFF}, {"ready hand", 4, 1, 0x11}}},
        {"CMD_S_GameEnd",
         366,
         false,
         gameEndExample,
         decodeAndEncode<KXMJ::decodeGameEnd>,
         {{"hand count 15", 0, 1, 15},
          {"hand count of chair 3", 3, 1, 200},
          {"hand card", 4, 1, 0x3F},
          {"hand card behind the count", 59, 1, 0x0A},
          {"provider 4", 60, 2, 4},
          {"meld count 5", 274, 1, 5},
          {"meld centre", 278 + 20 + 1, 1, 0x0A},
          {"meld provider", 278 + 20 + 3, 2, 4},
          {"last meld of chair 2", 278 + 55 + 3, 2, 0xFFFF},
          {"bird count 7", 364, 1, 7},
          {"bird card", 358, 1, 0x40}},
         {{"hand count 14", 3, 1, 14},
          {"bird count 6", 364, 1, 6},
          {"provider none", 60, 2, 0xFFFF},
          {"meld count 4", 277, 1, 4}}},
        {"CMD_S_UserChiHu",
         15,
         false,
         userChiHuExample,
         decodeAndEncode<KXMJ::decodeUserChiHu>,
         {{"winner 4", 0, 2, 4}, {"provider none", 2, 2, 0xFFFF}, {"card", 4, 1, 0x2A}},
         {{"self-drawn", 2, 2, 2}, {"negative score", 6, 8, uint64_t(-24)}}},
        {"CMD_S_GangScore",
         35,
         false,
         gangScoreExample,
         decodeAndEncode<KXMJ::decodeGangScore>,
         {},
         {{"large score", 27, 8, 0x7FFFFFFFFFFFFFFFull}}},
        {"CMD_S_ChangeBaoPai",
         1,
         true,
         changeBaoPaiExample,
         decodeAndEncode<KXMJ::decodeChangeBaoPai>,
         {{"card", 0, 1, 0x1A}},
         {{"no card", 0, 1, 0}}},
        {"CMD_S_HuaCard",
         4,
         false,
         huaCardExample,
         decodeAndEncode<KXMJ::decodeHuaCard>,
         {{"chair 4", 0, 2, 4}, {"card", 3, 1, 0x3B}},
         {{"first flower", 3, 1, 0x41}}},
        {"CMD_S_UpdateHua",
         116,
         false,
         updateHuaExample,
         decodeAndEncode<KXMJ::decodeUpdateHua>,
         {{"count 29", 3, 1, 29}, {"card", 4, 1, 0x2F}, {"last card", 115, 1, 0x30}},
         {{"count 28", 0, 1, 28}}},
        {"CMD_S_StatusPlay",
         492,
         false,
         statusPlayExample,
         decodeAndEncode<KXMJ::decodeStatusPlay>,
         {{"banker none", 8, 2, 0xFFFF},
          {"current 4", 10, 2, 4},
          {"last discard chair 4", 27, 2, 4},
          {"last discard card", 29, 1, 0x0A},
          {"discard count 61", 30, 1, 61},
          {"discard card", 34, 1, 0x1A},
          {"hand count 15", 274, 1, 15},
          {"hand card", 275, 1, 0x3C},
          {"meld count 5", 290, 1, 5},
          {"meld provider", 294 + 3, 2, 4},
          {"meld centre", 294 + 1, 1, 0x3A},
          {"flower count 29", 375, 1, 29},
          {"flower card", 379, 1, 0x40}},
         {{"discard count 60", 30, 1, 60},
          {"hand count 14", 274, 1, 14},
          {"current 0", 10, 2, 0},
          {"no last discard", 27, 2, 0xFFFF},
          {"flower count 28", 378, 1, 28}}},
        {"CMD_C_OutCard",
         1,
         false,
         [] { return Wire(1).u8(0, 0x51).data(); },
         decodeAndEncode<KXMJ::decodeClientOutCard>,
         {{"card", 0, 1, 0x0A}},
         {{"suit card", 0, 1, 0x19}}},
        {"CMD_C_OperateCard",
         2,
         false,
         [] { return Wire(2).u8(0, 0x10).u8(1, 0x22).data(); },
         decodeAndEncode<KXMJ::decodeClientOperateCard>,
         {{"card", 1, 1, 0x2B}},
         {{"pass", 0, 2, 0}}},
        {"CMD_C_XiaoHu",
         2,
         false,
         [] { return Wire(2).u8(0, 0x20).data(); },
         decodeAndEncode<KXMJ::decodeClientXiaoHu>,
         {{"code", 0, 1, 0x40}, {"card", 1, 1, 0x0A}},
         {}},
    };
    return cases;
}

TEST(GameMessageCodec, ExamplesDecodeAndEncodeBackByteForByte) {
    for (const MessageCase& message : messageCases()) {
        Bytes example = message.example();
        // Checked first, so a slip in the hand-made example is reported as such and not as a
        // decoder fault.
        ASSERT_EQ(example.size(), message.size) << message.name;
        auto encoded = message.decodeAndEncode(example);
        ASSERT_TRUE(encoded.has_value()) << message.name;
        EXPECT_EQ(*encoded, example) << message.name;
    }
}

TEST(GameMessageCodec, WrongLengthsAreDroppedWithOneLogLine) {
    for (const MessageCase& message : messageCases()) {
        Bytes example = message.example();
        // Needs at least one byte, which every example has. For the one-byte messages this is the
        // empty payload again.
        Bytes shorter(example.begin(), example.end() - 1);
        Bytes longer = example;
        longer.push_back(0);
        // The empty payload checks that a decoder looks at the length before it reads any byte.
        for (const Bytes& payload : {Bytes{}, shorter}) {
            // A new capture for each payload keeps the lines of one refusal out of the count for
            // the next.
            LogCapture log;
            EXPECT_FALSE(message.decodeAndEncode(payload).has_value())
                << message.name << " " << payload.size();
            auto lines = log.lines();
            // This has to stop the test on failure, because lines[0] is read next.
            ASSERT_EQ(lines.size(), 1u) << message.name;
            EXPECT_NE(lines[0].find(message.name), std::string::npos) << lines[0];
            // The line must name the length received, not the one expected: a game start cut by
            // one byte logs 183.
            EXPECT_NE(lines[0].find("dropped: length " + std::to_string(payload.size())), std::string::npos)
                << lines[0];
        }
        // Runs outside the capture above, so only the result is checked for the longer payload.
        auto fromLonger = message.decodeAndEncode(longer);
        EXPECT_EQ(fromLonger.has_value(), message.longerAccepted) << message.name;
    }
}

TEST(GameMessageCodec, OutOfRangeFieldsAreDroppedWithOneLogLine) {
    for (const MessageCase& message : messageCases()) {
        for (const Mutation& mutation : message.refused) {
            LogCapture log;
            EXPECT_FALSE(message.decodeAndEncode(mutated(message.example(), mutation)).has_value())
                << message.name << ": " << mutation.what;
            auto lines = log.lines();
            ASSERT_EQ(lines.size(), 1u) << message.name << ": " << mutation.what;
            // rfind from position 0 can only match at the start, so this tests the prefix of the
            // line.
            EXPECT_EQ(lines[0].rfind("W mahjong ", 0), 0u) << lines[0];
            EXPECT_NE(lines[0].find(std::string(message.name) + " dropped: "), std::string::npos) << lines[0];
        }
    }
}

TEST(GameMessageCodec, BoundaryFieldValuesAreAccepted) {
    for (const MessageCase& message : messageCases()) {
        for (const Mutation& mutation : message.accepted) {
            Bytes payload = mutated(message.example(), mutation);
            auto encoded = message.decodeAndEncode(payload);
            ASSERT_TRUE(encoded.has_value()) << message.name << ": " << mutation.what;
            // Compared with the changed payload, not the example, so a decoder that clamps or
            // resets a boundary value fails.
            EXPECT_EQ(*encoded, payload) << message.name << ": " << mutation.what;
        }
    }
}

TEST(GameMessageCodec, SeveralFaultsStillGiveOneLogLine) {
    // Chair 0's hand count of 20 and the bird count of 9 are each refused on their own; together
    // they must still give a single line.
    Bytes payload = mutated(mutated(gameEndExample(), {"count", 0, 1, 20}), {"birds", 364, 1, 9});
    LogCapture log;
    EXPECT_FALSE(KXMJ::decodeGameEnd(payload.data(), payload.size()).has_value());
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST(GameMessageFields, GameStart) {
    Bytes bytes = gameStartExample();
    auto start = KXMJ::decodeGameStart(bytes.data(), bytes.size());
    ASSERT_TRUE(start);
    EXPECT_EQ(copyOf(start->bankerChair), 2);
    EXPECT_EQ(copyOf(start->currentChair), 3);
    EXPECT_EQ(start->actionMask, 0x18);
    EXPECT_EQ(Bytes(start->cardData, start->cardData + 13),
              (Bytes{0x01, 0x02, 0x03, 0x11, 0x12, 0x13, 0x21, 0x22, 0x23, 0x31, 0x35, 0x39, 0x09}));
    // Slot 13 is offset 22, right behind the thirteen cards compared above.
    EXPECT_EQ(start->cardData[13], 0x51);
    EXPECT_EQ(start->cardData[55], 0x45);
    EXPECT_EQ(start->leftCardCount, 55);
    EXPECT_EQ(start->startPhase, 1);
    EXPECT_EQ(start->gameType, 1);
}

TEST(GameMessageFields, SmallServerMessages) {
    Bytes out = outCardExample();
    auto outCard = KXMJ::decodeOutCard(out.data(), out.size());
    ASSERT_TRUE(outCard);
    EXPECT_EQ(copyOf(outCard->outCardChair), 1);
    EXPECT_EQ(outCard->outCardData, 0x29);

    Bytes send = sendCardExample();
    auto sendCard = KXMJ::decodeSendCard(send.data(), send.size());
    ASSERT_TRUE(sendCard);
    EXPECT_EQ(sendCard->cardData, 0x13);
    EXPECT_EQ(sendCard->actionMask, 0x50);
    EXPECT_EQ(copyOf(sendCard->currentChair), 2);

    Bytes notify = operateNotifyExample();
    auto operateNotify = KXMJ::decodeOperateNotify(notify.data(), notify.size());
    ASSERT_TRUE(operateNotify);
    EXPECT_EQ(copyOf(operateNotify->resumeChair), 1);
    EXPECT_EQ(operateNotify->actionMask, 0x18);
    EXPECT_EQ(operateNotify->actionCard, 0x07);

    Bytes result = operateResultExample();
    auto operateResult = KXMJ::decodeOperateResult(result.data(), result.size());
    ASSERT_TRUE(operateResult);
    EXPECT_EQ(copyOf(operateResult->operateChair), 3);
    EXPECT_EQ(copyOf(operateResult->provideChair), 1);
    EXPECT_EQ(operateResult->operateCode, 0x08);
    EXPECT_EQ(operateResult->operateCard, 0x26);

    Bytes hu = userChiHuExample();
    auto chiHu = KXMJ::decodeUserChiHu(hu.data(), hu.size());
    ASSERT_TRUE(chiHu);
    EXPECT_EQ(copyOf(chiHu->chiHuChair), 2);
    // The example's winner is chair 2, so a provider of 0 is a real chair and must not be taken
    // for an absent one.
    EXPECT_EQ(copyOf(chiHu->provideChair), 0);  // a win on chair 0's discard
    EXPECT_EQ(chiHu->chiHuCard, 0x19);
    EXPECT_EQ(copyOf(chiHu->chiHuScore), 24);

    Bytes bao = changeBaoPaiExample();
    // The payload is now two bytes long, which only this message's decoder accepts.
    bao.push_back(0xFF);  // anything behind the first byte is not read
    auto baoPai = KXMJ::decodeChangeBaoPai(bao.data(), bao.size());
    ASSERT_TRUE(baoPai);
    EXPECT_EQ(baoPai->baoCard, 0x27);

    Bytes hua = huaCardExample();
    auto huaCard = KXMJ::decodeHuaCard(hua.data(), hua.size());
    ASSERT_TRUE(huaCard);
    EXPECT_EQ(copyOf(huaCard->huaChair), 3);
    EXPECT_EQ(huaCard->huaCard, 0x52);
}

TEST(GameMessageFields, GameEndScoresAreSigned64Bit) {
    Bytes bytes = gameEndExample();
    auto end = KXMJ::decodeGameEnd(bytes.data(), bytes.size());
    ASSERT_TRUE(end);
    EXPECT_EQ(end->cardCount[0], 14);
    // Row 1 starts at 4 + 14, so this is the byte at offset 20.
    EXPECT_EQ(end->cardData[1][2], 0x12);
    EXPECT_EQ(end->cardData[3][0], 0x39);
    EXPECT_EQ(copyOf(end->provideChair[2]), KXMJ::CHAIR_NONE);
    EXPECT_EQ(copyOf(end->chiHuRight[0]), 0x01000001u);
    EXPECT_EQ(copyOf(end->secondRight[3]), 0x0F000000u);
    EXPECT_EQ(copyOf(end->secondScore[2]), -5);
    EXPECT_EQ(copyOf(end->gameScore[0]), 30);
    EXPECT_EQ(copyOf(end->gameScore[1]), -10);
    // Score 1 starts at offset 140 with its low byte, so 144 is the first byte of the upper half.
    EXPECT_EQ(bytes[140 + 4], 0xFF);  // the high 32 bits of a negative score are set
    // Shifting -10 right by 32 leaves -1, all bits set. A score cut to 32 bits and widened without
    // its sign would give 0 here. The shift also yields a temporary, so no reference to the packed
    // field is formed.
    EXPECT_EQ(static_cast<uint32_t>(end->gameScore[1] >> 32), 0xFFFFFFFFu);
    EXPECT_EQ(copyOf(end->fanCount[2]), -1);
    EXPECT_EQ(end->weaveCount[2], 4);
    EXPECT_EQ(end->weaveItem[1][0].centreCard, 0x15);
    EXPECT_EQ(copyOf(end->weaveItem[1][0].provideChair), 2);
    // Chair 2, slot 2 is the meld at 278 + 10 * 5 = 328.
    EXPECT_EQ(end->weaveItem[2][2].weaveKind, 0x10);
    EXPECT_EQ(end->weaveItem[2][2].publicCard, 0);
    EXPECT_EQ(copyOf(end->weaveItem[0][3].provideChair), 0x1234);  // behind the count, carried through
    EXPECT_EQ(end->birdCount, 3);
    EXPECT_EQ(end->birdCard[2], 0x29);
}

TEST(GameMessageFields, GangScoreSlotsBelongToChairs) {
    Bytes bytes = gangScoreExample();
    auto gang = KXMJ::decodeGangScore(bytes.data(), bytes.size());
    ASSERT_TRUE(gang);
    EXPECT_EQ(copyOf(gang->gangScore[0]), 6);
    // The cast yields a temporary and so does the job of copyOf; -2 fits the narrower type.
    for (int chair = 1; chair < 4; ++chair) EXPECT_EQ(static_cast<int32_t>(gang->gangScore[chair]), -2);
}

TEST(GameMessageFields, FlowerTable) {
    Bytes bytes = updateHuaExample();
    auto hua = KXMJ::decodeUpdateHua(bytes.data(), bytes.size());
    ASSERT_TRUE(hua);
    EXPECT_EQ(Bytes(hua->huaCount, hua->huaCount + 4), (Bytes{2, 0, 1, 28}));
    EXPECT_EQ(hua->huaCard[0][1], 0x53);
    EXPECT_EQ(hua->huaCard[2][0], 0x58);
    // Chair 3's last slot, at 4 + 3 * 28 + 27 = 115, is the final byte of the message and holds
    // 0x5C.
    EXPECT_EQ(hua->huaCard[3][27], 0x41 + 27);
}

TEST(GameMessageFields, PlaySnapshotWithNobodyToDiscard) {
    Bytes bytes = statusPlayExample();
    auto play = KXMJ::decodeStatusPlay(bytes.data(), bytes.size());
    ASSERT_TRUE(play);
    EXPECT_EQ(copyOf(play->bankerChair), 1);
    // The wire value 0xFFFF is kept as it is and equals the constant, so callers can compare the
    // field directly.
    EXPECT_EQ(copyOf(play->currentChair), KXMJ::CHAIR_NONE);
    EXPECT_EQ(play->actionMask, 0x08);  // still offered to the local player
    EXPECT_EQ(play->leftCardCount, 40);
    EXPECT_EQ(copyOf(play->outCardChair), 2);
    EXPECT_EQ(play->outCardData, 0x17);
    EXPECT_EQ(play->discardCount[2], 60);
    EXPECT_EQ(play->discardCard[0][2], 0x55);
    // 59 % 9 is 5, so the last of the 60 discards is 0x16.
    EXPECT_EQ(play->discardCard[2][59], 0x11 + 59 % 9);
    EXPECT_EQ(play->discardCard[3][0], 0x17);
    EXPECT_EQ(play->cardCount, 10);
    EXPECT_EQ(play->cardData[9], 0x39);
    EXPECT_EQ(play->weaveCount[0], 1);
    EXPECT_EQ(play->weaveItem[0][0].weaveKind, 0x01);
    EXPECT_EQ(copyOf(play->weaveItem[0][0].provideChair), 3);
    EXPECT_EQ(play->huaCount[0], 1);
    EXPECT_EQ(play->huaCard[0][0], 0x51);
    EXPECT_EQ(play->gameType, 1);
}

TEST(GameMessageFields, ClientCommands) {
    // Here the records are built in code and only encoded, so their field order is checked without
    // a decoder that could hide a matching mistake.
    auto outBytes = KXMJ::encodeMessage(CMD_C_OutCard{0x51});
    EXPECT_EQ(Bytes(outBytes.begin(), outBytes.end()), (Bytes{0x51}));
    CMD_C_OperateCard gang{0x10, 0x22};
    auto gangBytes = KXMJ::encodeMessage(gang);
    EXPECT_EQ(Bytes(gangBytes.begin(), gangBytes.end()), (Bytes{0x10, 0x22}));
    auto xiaoHu = KXMJ::encodeMessage(KXMJ::makeXiaoHu());
    // The card byte is sent as 0 along with the code 0x20, so the command is still two bytes long.
    EXPECT_EQ(Bytes(xiaoHu.begin(), xiaoHu.end()), (Bytes{0x20, 0x00}));
    // Literal numbers pin the command ids, so renumbering one by accident fails here.
    EXPECT_EQ(CMD_C_OutCard::SUB, 1);
    EXPECT_EQ(CMD_C_OperateCard::SUB, 3);
    EXPECT_EQ(CMD_C_XiaoHu::SUB, 5);
}

TEST(WireCard, SuitsHonoursFlowersAndNoCard) {
    // The values sit on the edges of the valid ranges: the low digit runs from 1 to 9 up to 0x39,
    // flowers begin at 0x41, and both 0x00 and 0xFF pass. The failure output casts to int because
    // a uint8_t would print as a character.
    for (uint8_t card : {0x00, 0x01, 0x09, 0x11, 0x29, 0x31, 0x39, 0x41, 0x55, 0xFF})
        EXPECT_TRUE(KXMJ::isWireCard(card)) << int(card);
    // These fall in the gaps: a low digit of 0 or above 9 in the suits and honours, and 0x40 just
    // below the first flower. 0x00 is the one value with low digit 0 that the list above accepts.
    for (uint8_t card : {0x0A, 0x0F, 0x10, 0x1A, 0x20, 0x30, 0x3A, 0x40})
        EXPECT_FALSE(KXMJ::isWireCard(card)) << int(card);
}

}  // namespace
