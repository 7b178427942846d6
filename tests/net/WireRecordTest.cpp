// The size rules of the one wire-record reader, at their exact boundaries.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/WireRecord.h"

namespace {

#pragma pack(push, 1)
// Checks net::readRecord with a 6-byte packed record: first which sizes each rule accepts, then
// which values come out of short and long input, then how a null pointer is taken. The tests look
// at two things in the returned optional, whether it holds a record at all and what its fields
// contain.
struct Sample {
    uint16_t first;
    uint32_t second;
};
#pragma pack(pop)
// Without the packing, alignment would put two bytes of padding after first and make the size 8,
// and the 5, 6 and 7 in the table would no longer surround the boundary.
static_assert(sizeof(Sample) == 6);

struct Case {
    const char* name;
    net::SizeRule rule;
    // Signed, so that the table can hold -1.
    long size;
    bool accepted;
};

TEST(WireRecord, SizeRulesAtTheirBoundaries) {
    const Case cases[] = {
        {"exact, one short", net::SizeRule::Exact, 5, false},
        {"exact", net::SizeRule::Exact, 6, true},
        {"exact, one long", net::SizeRule::Exact, 7, false},
        {"at least, one short", net::SizeRule::AtLeast, 5, false},
        {"at least", net::SizeRule::AtLeast, 6, true},
        {"at least, one long", net::SizeRule::AtLeast, 7, true},
        {"at most, zero", net::SizeRule::AtMost, 0, false},
        {"at most, one", net::SizeRule::AtMost, 1, true},
        {"at most", net::SizeRule::AtMost, 6, true},
        {"at most, one long", net::SizeRule::AtMost, 7, false},
        {"zero padded, zero", net::SizeRule::ZeroPadded, 0, true},
        {"zero padded, long", net::SizeRule::ZeroPadded, 9, true},
        {"negative", net::SizeRule::ZeroPadded, -1, false},
    };
    // Nine bytes match the largest size in the table, so no row claims more data than there is.
    const std::vector<uint8_t> bytes = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    for (const Case& c : cases) {
        EXPECT_EQ(net::readRecord<Sample>(bytes.data(), c.size, c.rule).has_value(), c.accepted) << c.name;
    }
}

TEST(WireRecord, ShortPayloadReadsAsZeroPaddedAndLongIsCut) {
    const std::vector<uint8_t> bytes = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0xEE};
    const auto shortRecord = net::readRecord<Sample>(bytes.data(), 3, net::SizeRule::AtMost);
    ASSERT_TRUE(shortRecord);
    // Packed fields are read by value: a reference to one may be misaligned.
    const uint16_t first = shortRecord->first;
    const uint32_t second = shortRecord->second;
    EXPECT_EQ(first, 0x1234);
    // Of the bytes 34 12 78, two fill first and one is left for second. The buffer goes on with 56
    // 34 12, so 0x78 also proves that nothing past the given size was used.
    EXPECT_EQ(second, 0x78u);
    const auto longRecord = net::readRecord<Sample>(bytes.data(), 7, net::SizeRule::AtLeast);
    ASSERT_TRUE(longRecord);
    const uint32_t longSecond = longRecord->second;
    EXPECT_EQ(longSecond, 0x12345678u);
}

TEST(WireRecord, NullDataIsRefusedUnlessEmpty) {
    EXPECT_FALSE(net::readRecord<Sample>(nullptr, 6, net::SizeRule::Exact));
    const auto empty = net::readRecord<Sample>(nullptr, 0, net::SizeRule::ZeroPadded);
    ASSERT_TRUE(empty);
    const uint16_t first = empty->first;
    EXPECT_EQ(first, 0);
}

}  // namespace
