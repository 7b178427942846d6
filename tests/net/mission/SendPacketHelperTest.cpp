// Writing and walking extension entries: exact capacity boundaries, the 16-bit size limit, and bounded
// reading of truncated or terminated entry lists.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/ByteOrder.h"
#include "net/mission/SendPacketHelper.h"

namespace {

// Covers both directions of the entry format: a writer that appends entries to a fixed buffer and
// a reader that walks them in a payload. The writer tests check the used size and the raw bytes
// after each accepted or refused entry. The reader tests build their payloads with entries() and
// not with the writer, so a mistake in the writer cannot hide one in the reader. The reader is
// called until next returns false, and truncated then tells whether the list ended properly or was
// cut.
TEST(SendPacketHelper, EmptyTextAddsNothingAndSucceeds) {
    char buffer[16] = {};
    CSendPacketHelper helper(buffer, sizeof buffer);
    EXPECT_TRUE(helper.AddPacket("", 7));
    EXPECT_TRUE(helper.AddPacket(static_cast<const char*>(nullptr), 7));
    EXPECT_EQ(helper.GetDataSize(), 0);
}

TEST(SendPacketHelper, EntryLayoutIsSizeTypeBytesWithoutGaps) {
    char buffer[32] = {};
    CSendPacketHelper helper(buffer, sizeof buffer);
    ASSERT_TRUE(helper.AddPacket("abc", 7));
    ASSERT_TRUE(helper.AddPacket("xy", 12));
    ASSERT_EQ(helper.GetDataSize(), 4 + 3 + 4 + 2);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer), 3);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 2), 7);
    EXPECT_EQ(std::string(buffer + 4, 3), "abc");
    // The second head starts at 4 + 3 = 7, an odd offset, so there is no padding between entries
    // and the fields must be read bytewise with loadLE.
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 7), 2);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 9), 12);
    EXPECT_EQ(std::string(buffer + 11, 2), "xy");
}

TEST(SendPacketHelper, CapacityBoundaryIsExact) {
    char buffer[16] = {};
    CSendPacketHelper exact(buffer, 10);
    EXPECT_TRUE(exact.AddPacket("123456", 1));  // 4 + 6 = 10
    EXPECT_EQ(exact.GetDataSize(), 10);

    CSendPacketHelper oneShort(buffer, 10);
    // 4 + 7 = 11 is one more than the capacity of 10. The size of 0 below shows that a refused
    // entry does not leave its head behind.
    EXPECT_FALSE(oneShort.AddPacket("1234567", 1));
    EXPECT_EQ(oneShort.GetDataSize(), 0);
}

TEST(SendPacketHelper, RefusedEntryKeepsTheOnesBefore) {
    char buffer[16] = {};
    CSendPacketHelper helper(buffer, 12);
    ASSERT_TRUE(helper.AddPacket("ab", 1));
    // 4 + 2 = 6 bytes are used and this entry needs 4 + 6 = 10 more, 16 in all against a capacity
    // of 12.
    EXPECT_FALSE(helper.AddPacket("abcdef", 2));
    EXPECT_EQ(helper.GetDataSize(), 6);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 2), 1);
}

// A 16-bit sum of used + n + 4 would wrap and let an oversized entry through.
TEST(SendPacketHelper, SizesThatWouldWrapIn16BitsAreRefused) {
    std::vector<char> buffer(0x10000, 0);
    CSendPacketHelper helper(buffer.data(), 0xFFFF);
    ASSERT_TRUE(helper.AddPacket(std::string(96, 'a'), 1));  // used = 100
    // 100 + 4 + 65500 = 65604, which wraps to 68 in 16 bits and would look as if it fitted.
    EXPECT_FALSE(helper.AddPacket(std::string(65500, 'b'), 2));
    EXPECT_EQ(helper.GetDataSize(), 100);

    // Both helpers start empty, so the length of the entry alone decides. With a head of 4 bytes,
    // a capacity of 65535 leaves room for at most 65531 bytes of data.
    CSendPacketHelper largest(buffer.data(), 0xFFFF);
    EXPECT_TRUE(largest.AddPacket(std::string(CSendPacketHelper::kMaxEntryData, 'c'), 3));
    CSendPacketHelper tooLong(buffer.data(), 0xFFFF);
    EXPECT_FALSE(tooLong.AddPacket(std::string(CSendPacketHelper::kMaxEntryData + 1, 'c'), 3));
}

TEST(SendPacketHelper, EndMarkIsAnEmptyHeadOfTypeZeroWithinTheCapacity) {
    char buffer[16] = {};
    // The fill value makes writes visible: the zeros of the end mark must come from the helper,
    // and byte 9 must still be 0x5A after the refused second mark.
    std::memset(buffer, 0x5A, sizeof buffer);
    CSendPacketHelper helper(buffer, 9);
    ASSERT_TRUE(helper.AddPacket("a", 5));
    ASSERT_TRUE(helper.AddEndMark());  // 5 + 4 = 9: exactly the capacity
    EXPECT_EQ(helper.GetDataSize(), 9);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 5), 0);
    EXPECT_EQ(engine::loadLE<uint16_t>(buffer + 7), 0);
    EXPECT_FALSE(helper.AddEndMark());  // one byte beyond it
    EXPECT_EQ(helper.GetDataSize(), 9);
    EXPECT_EQ(static_cast<unsigned char>(buffer[9]), 0x5A);
}

// Writes whatever it is given, including type 0 in the middle of a list, so tests can place
// entries behind the end mark.
std::vector<char> entries(const std::vector<std::pair<uint16_t, std::string>>& list) {
    std::vector<char> bytes;
    for (const auto& [type, text] : list) {
        char head[4];
        engine::storeLE<uint16_t>(head, uint16_t(text.size()));
        engine::storeLE<uint16_t>(head + 2, type);
        bytes.insert(bytes.end(), head, head + 4);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

// Collects entries until next returns false. Each text is copied into a string, so the result does
// not depend on the payload staying alive.
std::vector<std::pair<uint16_t, std::string>> walk(const std::vector<char>& payload, size_t start) {
    std::vector<std::pair<uint16_t, std::string>> read;
    CRecvPacketHelper helper(payload.data(), payload.size(), start);
    PacketEntry entry;
    while (helper.next(entry)) read.emplace_back(entry.type, std::string(entry.text()));
    return read;
}

TEST(RecvPacketHelper, ReadsEveryWholeEntry) {
    const auto payload = entries({{5, "buy"}, {6, "sys"}, {9, ""}});
    const auto read = walk(payload, 0);
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0], std::make_pair(uint16_t(5), std::string("buy")));
    // An entry without data still counts; it is type 0 that ends a list, not size 0.
    EXPECT_EQ(read[2], std::make_pair(uint16_t(9), std::string()));
}

TEST(RecvPacketHelper, StopsAtTheBoundsOfThePayload) {
    struct Case {
        const char* name;
        std::vector<char> payload;
        size_t start;
        size_t expected;
    };
    auto truncated = entries({{5, "first"}, {6, "second"}});
    truncated.pop_back();  // the second entry's data is one byte short
    auto shortHead = entries({{5, "first"}});
    // The bytes read as size 1 and the first half of type 6, so a reader that looked only for the
    // size field would run past the end.
    shortHead.insert(shortHead.end(), {1, 0, 6});  // three bytes: less than an entry head
    // The start of 100 lies far beyond its 5-byte payload. An unchecked size minus start would
    // wrap to a huge size_t and let the reader run on. The type 0 row carries data, "zz", to show
    // that the type alone ends the list.
    const std::vector<Case> cases = {
        {"data one byte short", truncated, 0, 1},
        {"head shorter than 4 bytes", shortHead, 0, 1},
        {"type 0 ends the list", entries({{5, "a"}, {0, "zz"}, {6, "b"}}), 0, 1},
        {"start beyond the payload", entries({{5, "a"}}), 100, 0},
        {"empty payload", {}, 0, 0},
    };
    for (const Case& test : cases)
        EXPECT_EQ(walk(test.payload, test.start).size(), test.expected) << test.name;
}

TEST(RecvPacketHelper, TruncatedTellsACutListFromACleanEnd) {
    struct Case {
        const char* name;
        std::vector<char> payload;
        bool truncated;
    };
    auto dataShort = entries({{5, "first"}, {6, "second"}});
    dataShort.pop_back();
    const auto whole = entries({{5, "first"}});
    std::vector<Case> cases = {
        {"whole entries to the end", whole, false},
        {"type 0 ends the list", entries({{5, "a"}, {0, ""}, {6, "b"}}), false},
        {"empty payload", {}, false},
        {"data one byte short", dataShort, true},
    };
    // One to three bytes are all the ways a head can be cut, since four would make it whole. The
    // first entry is complete in each case, so the cut is found only on the second call of next.
    for (size_t extra = 1; extra <= 3; ++extra) {
        auto cut = whole;
        cut.insert(cut.end(), extra, 1);
        cases.push_back({"a head of 1 to 3 bytes", cut, true});
    }
    for (const Case& test : cases) {
        CRecvPacketHelper helper(test.payload.data(), test.payload.size(), 0);
        PacketEntry entry;
        while (helper.next(entry)) EXPECT_FALSE(helper.truncated()) << test.name;
        // The flag must stay false while entries are still returned and is final only after next
        // has returned false, so callers should ask for it after the loop.
        EXPECT_EQ(helper.truncated(), test.truncated) << test.name;
    }
}

}  // namespace
